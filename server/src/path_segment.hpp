#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stowbench {

// Longest name most file systems accept for one directory entry.
inline constexpr std::size_t kMaxSegmentBytes = 255;

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF).
bool isValidUtf8(std::string_view text);

// Checks that `value` can be used as exactly one folder or file name inside
// the repository: non-empty, at most 255 bytes of valid UTF-8, no '/', '\',
// NUL or control character, and neither "." nor "..". Returns why not, or
// nothing when it is safe.
std::optional<std::string> unsafeSegmentReason(std::string_view value);

}  // namespace stowbench
