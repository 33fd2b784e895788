#pragma once

#include <string>

namespace stowbench {

// 32 random hexadecimal digits, for names of temporary files and objects.
[[nodiscard]] std::string randomHexName();

}  // namespace stowbench
