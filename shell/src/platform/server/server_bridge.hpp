#pragma once
// The page's door to the server through the shell: one script message
// handler with reply, answered only while the view shows the page origin.
// The shell sends the page's requests with the token saved in the
// desktop's keyring for that server, and saves or forgets that token, so
// the secret never lives in the page.

#include <webkit2/webkit2.h>

namespace stowbench {

// The bridge lives as long as the web view.
void installServerBridge(WebKitWebView* webView);

}  // namespace stowbench
