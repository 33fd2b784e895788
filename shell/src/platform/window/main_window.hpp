#pragma once

#include "window_definition.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace stowbench {

// Creates and shows a top-level window of the application as the definition
// describes, filled by a web view that opens the page. The window owns the
// web view; GTK owns the window until it is destroyed.
[[nodiscard]] GtkWindow* openWindow(const WindowDefinition& definition, WebKitWebContext* webContext,
                                    GtkApplication* application);

}  // namespace stowbench
