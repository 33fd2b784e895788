#pragma once
// The page's Download in the window: one script message handler with
// reply, answered only while the view shows the page origin. The shell
// asks where to save, then downloads and checks the file itself; the page
// sees the progress and the outcome.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace stowbench {

// The bridge lives as long as the web view.
void installDownloadBridge(GtkWindow* window, WebKitWebView* webView);

}  // namespace stowbench
