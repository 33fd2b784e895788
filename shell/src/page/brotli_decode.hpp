#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace stowbench {

// Decompresses one complete Brotli stream. A truncated or corrupt stream, or
// bytes left over after the stream's end, give nothing.
[[nodiscard]] std::optional<std::string> decompressBrotli(std::span<const std::uint8_t> stream);

}  // namespace stowbench
