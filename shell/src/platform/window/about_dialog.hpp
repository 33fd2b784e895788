#pragma once
// The program's About window: name, version, licence and where to report a
// problem.

#include <gtk/gtk.h>

namespace stowbench {

// Shows it over `parent`; asked again, the same one comes forward.
void showAbout(GtkWindow* parent);

}  // namespace stowbench
