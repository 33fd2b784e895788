#pragma once

#include "result.hpp"

#include <string_view>

namespace stowbench {

// Longest name most file systems accept for one directory entry.
inline constexpr std::size_t kMaxSegmentBytes = 255;

// Checks that `value` can be used as exactly one folder or file name inside
// the repository: non-empty, at most 255 bytes of valid UTF-8, no '/', '\',
// NUL or control character, and neither "." nor "..". Fails saying why not.
[[nodiscard]] Result<void> checkSegment(std::string_view value);

// Checks that a name reads as itself wherever the client shows it: no white
// space at either end (the client trims every value it sends, so it could
// never ask for such a record) and no bidirectional embedding, override or
// isolate character (U+202A to U+202E, U+2066 to U+2069), which makes a
// name display as another. Fails saying why not.
[[nodiscard]] Result<void> checkDisplayable(std::string_view value);

}  // namespace stowbench
