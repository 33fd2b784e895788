#pragma once
// The page's door to the server through the shell: one script message
// handler with reply, answered only while the view shows the page origin.
// The shell sends the page's requests with the token saved in the
// desktop's keyring for that server, and saves or forgets that token, so
// the secret never lives in the page.

#include "body_spool.hpp"
#include "result.hpp"

#include <webkit2/webkit2.h>

#include <cstdint>

namespace stowbench {

// The bridge lives as long as the web view.
void installServerBridge(WebKitWebView* webView);

// Takes body `id`, which the page handed over in parts, out of the view's
// open bodies, for the upload bridge to send as a package file: the body
// is gone from the server bridge afterwards. Refused for a body not open
// or one whose part is still being written.
[[nodiscard]] Result<SpooledFile> takeSpooledBody(WebKitWebView* webView, std::uint64_t id);

}  // namespace stowbench
