#pragma once

#include <string>
#include <string_view>

namespace stowbench {

// Replaces every invalid UTF-8 sequence with U+FFFD, one replacement per
// maximal invalid subpart (the same count a browser's decoder produces).
[[nodiscard]] std::string repairUtf8(std::string_view bytes);

// Turns each "%" followed by two hex digits into that byte; any other "%" is
// kept as it is. The result is raw bytes and may not be valid UTF-8.
[[nodiscard]] std::string percentDecodeBytes(std::string_view text);

// Percent-decodes and repairs the result so it is valid UTF-8.
[[nodiscard]] std::string percentDecode(std::string_view text);

}  // namespace stowbench
