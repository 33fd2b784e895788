#pragma once
// The keys a desktop program's window answers whatever the page does:
// Ctrl+W closes the window, Ctrl+Q every window of the program. Both close as
// the close button does, so an upload in progress asks first.

#include <gtk/gtk.h>

namespace stowbench {

void answerWindowKeys(GtkWindow* window);

}  // namespace stowbench
