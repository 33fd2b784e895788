#pragma once

#include "result.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace stowbench::tools {

inline constexpr int kIconSide = 128;

// Reads an .ico file holding exactly one 128 x 128, 32-bit image (40-byte
// header, BGRA rows from the bottom, 1-bit mask) and returns its pixels as
// RGBA rows from the top, or what is wrong with it.
[[nodiscard]] Result<std::vector<std::uint8_t>> icoToRgba(std::span<const std::uint8_t> ico);

// The inverse, for building icons: RGBA rows from the top in, .ico bytes out.
[[nodiscard]] std::vector<std::uint8_t> rgbaToIco(std::span<const std::uint8_t> rgba);

}  // namespace stowbench::tools
