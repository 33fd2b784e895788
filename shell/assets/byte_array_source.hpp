#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace stowbench::tools {

// "constexpr std::uint8_t <name>[] = {...};" with the bytes in hex.
[[nodiscard]] std::string byteArraySource(std::string_view name, std::span<const std::uint8_t> bytes);

// Reads a whole file; throws std::runtime_error naming the file on failure.
[[nodiscard]] std::string readFileBytes(const std::string& path);

// Writes a whole file; throws std::runtime_error naming the file on failure.
void writeFileBytes(const std::string& path, std::string_view content);

}  // namespace stowbench::tools
