#pragma once

#include "result.hpp"

#include <string_view>

namespace stowbench {

// The token of an Authorization header's value "Bearer TOKEN" (RFC 6750:
// the scheme in any letter case, the token in the token68 characters). A
// failure says what is wrong in words and never repeats the value, which
// may be a secret.
[[nodiscard]] Result<std::string_view> parseBearerHeader(std::string_view value);

}  // namespace stowbench
