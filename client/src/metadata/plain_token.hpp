#pragma once
// What a package may call itself here: a name or version that is also a
// form value and a part of a file name.

#include <string_view>

namespace stowbench {

// Non-empty, at most 255 bytes, no blank, no control character.
[[nodiscard]] bool isPlainToken(std::string_view value);

}  // namespace stowbench
