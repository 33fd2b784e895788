/*
 * Formats bytes as the source text of a C++ array, and reads or writes whole files in binary mode,
 * with failures thrown as std::runtime_error.
 */
#include "byte_array_source.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace stowbench::tools {

std::string byteArraySource(const std::string_view name, const std::span<const std::uint8_t> bytes) {
    constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string out = "constexpr std::uint8_t ";
    out.append(name).append("[] = {");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Sixteen bytes go on a line: indexes 0 and 16 start a new indented one, the rest follow a
        // space.
        out.append(i % 16 == 0 ? "\n    " : " ");
        out.append("0x");
        // The high four bits come first, so 47 is written as "0x2f,". The comma after the last
        // byte is allowed in an initializer.
        out.push_back(kHex[bytes[i] >> 4U]);
        out.push_back(kHex[bytes[i] & 0x0FU]);
        out.push_back(',');
    }
    out.append("\n};\n");
    return out;
}

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw std::runtime_error("cannot read " + path);
    }
    return content;
}

void writeFileBytes(const std::string& path, const std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    }
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes what is still buffered, so a write that fails only then is caught by the
    // check below.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace stowbench::tools
