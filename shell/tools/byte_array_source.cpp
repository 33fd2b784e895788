/*
 * Prints bytes as the text of a constexpr array definition, sixteen to a line, so that other
 * generators can paste it into their output.
 */
#include "byte_array_source.hpp"

#include <array>

namespace stowbench::tools {

std::string byteArraySource(const std::string_view name, const std::span<const std::uint8_t> bytes) {
    constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string out = "constexpr std::uint8_t ";
    out.append(name).append("[] = {");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.append(i % 16 == 0 ? "\n    " : " ");
        out.append("0x");
        // The high four bits come first: 0x3f gives '3', then 'f'.
        out.push_back(kHex[bytes[i] >> 4U]);
        out.push_back(kHex[bytes[i] & 0x0FU]);
        out.push_back(',');
    }
    out.append("\n};\n");
    return out;
}

}  // namespace stowbench::tools
