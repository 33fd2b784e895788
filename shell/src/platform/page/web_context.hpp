#pragma once

#include "app_context.hpp"
#include "gobject_handle.hpp"

#include <webkit2/webkit2.h>

namespace stowbench {

// The web context every web view of the program shares: its persistent data
// folder named by the identifier, and the page scheme answered from the
// asset table as a secure, CORS-enabled origin.
[[nodiscard]] GObjectHandle<WebKitWebContext> createWebContext(const AppContext& context);

}  // namespace stowbench
