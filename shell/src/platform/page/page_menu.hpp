#pragma once
// The page's context menu: what a desktop program's window offers, not a
// browser's. Back, Forward, Stop and Reload go (Reload would wipe the form
// without asking); editing and the rest stay, and "About Stowbench UI" is
// added. The menu opens from the keyboard too (Menu key, Shift+F10).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace stowbench {

// `window` is the web view's window, which the About window belongs to.
void shapePageMenu(WebKitWebView* webView, GtkWindow* window);

}  // namespace stowbench
