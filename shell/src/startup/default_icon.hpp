#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace stowbench {

inline constexpr int kDefaultIconSide = 128;
inline constexpr std::size_t kDefaultIconBytes = 128 * 128 * 4;

// The window icon: rows from the top, 4 bytes per pixel in the order red,
// green, blue, alpha, not premultiplied. Made from icons/icon.ico at build
// time.
[[nodiscard]] std::span<const std::uint8_t, kDefaultIconBytes> defaultIconRgba();

}  // namespace stowbench
