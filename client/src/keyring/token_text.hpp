#pragma once
// What a token may look like before it is kept: one line that an
// "Authorization: Bearer" field can carry unchanged.

#include "result.hpp"

#include <string_view>

namespace stowbench {

// Visible ASCII only, no space or line break; the reason never quotes it.
[[nodiscard]] Result<void> checkTokenText(std::string_view token);

}  // namespace stowbench
