#pragma once
// Base64 (RFC 4648, section 4, with its padding) as the page writes bytes
// into a JSON message. Strict: any other character, a missing or misplaced
// '=' or stray bits in the last group are refused, never skipped.

#include "result.hpp"

#include <string>
#include <string_view>

namespace stowbench {

[[nodiscard]] Result<std::string> decodeBase64(std::string_view text);

}  // namespace stowbench
