#pragma once

#include "app_context.hpp"
#include "asset_table.hpp"

#include <cstddef>

namespace stowbench {

inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;

using ContextBuilder = AppContext (*)(const AssetTable&);

// Builds the application context on a thread of its own with an 8 MiB stack
// and waits for it. Why a thread: the main thread's stack is whatever the
// launcher's limit makes it (ulimit -s can be small), a thread's is ours to
// set, so the builder gets the same room however the program is started;
// and a builder that throws is caught there and reported as one start-up
// failure. Throws FatalStartupError when the thread cannot be created or
// joined, or when the builder fails on it.
[[nodiscard]] AppContext buildOnContextThread(const AssetTable& assets, ContextBuilder build = buildAppContext);

}  // namespace stowbench
