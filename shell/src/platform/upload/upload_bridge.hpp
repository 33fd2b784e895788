#pragma once
// The page's door to the shell's native upload: one script message handler
// with reply, answered only while the view shows the page origin. The page
// asks to start an upload of a file the user chose, or to cancel it; the
// shell answers once the upload has ended and sends progress meanwhile.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace stowbench {

// The bridge lives as long as the web view.
void installUploadBridge(GtkWindow* window, WebKitWebView* webView);

}  // namespace stowbench
