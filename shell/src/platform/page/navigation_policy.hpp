#pragma once

#include <webkit2/webkit2.h>

namespace stowbench {

// Keeps the web view on its page: a navigation to anything but the page
// origin (a followed link, a file dropped outside the drop zone) is refused,
// so the page and whatever was typed into it stay.
void keepOnPageOrigin(WebKitWebView* webView);

}  // namespace stowbench
