/*
 * Decides byte by byte whether a text can serve as a package name or version.
 */
#include "plain_token.hpp"

namespace stowbench {

namespace {
constexpr std::size_t kMaxTokenBytes = 255;
}

bool isPlainToken(const std::string_view value) {
    if (value.empty() || value.size() > kMaxTokenBytes) return false;
    for (const char c : value) {
        // Unsigned, so bytes from 0x80 up, as in UTF-8 letters, pass; as negative chars they would
        // count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) return false;
    }
    return true;
}

}  // namespace stowbench
