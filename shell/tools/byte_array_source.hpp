#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace stowbench::tools {

// "constexpr std::uint8_t <name>[] = {...};" with the bytes in hex.
[[nodiscard]] std::string byteArraySource(std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace stowbench::tools
