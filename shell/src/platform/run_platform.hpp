#pragma once
// The only door to the windowing system and the web view. A backend for
// another system provides the same function.

#include "app_context.hpp"

namespace stowbench {

// Opens every window of the context that is created at start-up and runs the
// event loop on the calling thread until the last window is gone. Returns the
// exit status (0); throws FatalStartupError when the display, a window or its
// web view cannot be set up.
[[nodiscard]] int runPlatform(const AppContext& context);

}  // namespace stowbench
