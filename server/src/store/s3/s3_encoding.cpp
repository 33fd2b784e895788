/*
 * Turns keys and query pairs into the exact text an S3 request sends and signs. The strict encoder
 * works byte by byte, and the path and query builders call it on single pieces, so the separators
 * they add stay literal.
 */
#include "s3_encoding.hpp"

#include <algorithm>

namespace stowbench {

std::string percentEncodeStrict(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // A plain char may be negative for bytes above 0x7F, which would break the table index;
        // 0xC3 must give %C3.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

std::string encodeKeyPath(std::string_view key) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = key.find('/', start);
        // On the last segment the count is huge, and substr clips it to the end.
        out += percentEncodeStrict(key.substr(start, slash - start));
        if (slash == std::string_view::npos) return out;
        out += '/';
        start = slash + 1;
    }
}

std::string canonicalQuery(S3QueryPairs params) {
    for (auto& [name, value] : params) {
        name = percentEncodeStrict(name);
        value = percentEncodeStrict(value);
    }
    // Sorting follows encoding because the order can change: "a:" sorts after "a0", but "a%3A"
    // sorts before it.
    std::sort(params.begin(), params.end());
    std::string out;
    for (const auto& [name, value] : params) {
        if (!out.empty()) out += '&';
        out += name + "=" + value;
    }
    return out;
}

}  // namespace stowbench
