/*
 * Reads and writes whole files as raw bytes, turning stream failures into exceptions that name the
 * path.
 */
#include "file_bytes.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace stowbench::tools {

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Reaching the end of the file is normal here; only bad(), a real read error, counts as
    // failure.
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
    // Closing flushes what is still buffered, so a late write error shows in the check below
    // instead of being lost in the destructor.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace stowbench::tools
