#pragma once
// How the window's process asks glibc's allocator to hand memory back.

#include "result.hpp"

#include <cstddef>

namespace stowbench {

// Allocations of this size and above get pages of their own, returned to
// the system when freed: below the transfer buffers (1 MiB each: the file
// read, the hash, libcurl's two), above what the window allocates often.
inline constexpr std::size_t kOwnPagesFromBytes = std::size_t{512} * 1024;

// A window runs for hours and each upload's threads free their buffers
// into arenas of their own. glibc raises its threshold for pages of their
// own to the largest block freed, so after the first upload every later
// buffer stays in an arena when freed: a queue of a thousand rows kept
// some 25 MiB that way, spread over the arenas. A fixed threshold keeps
// them out. Call before any thread starts.
[[nodiscard]] Result<void> returnLargeBlocksWhenFreed();

}  // namespace stowbench
