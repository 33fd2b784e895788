/*
 * Encodes names and values byte by byte and joins them into one query string, empty for no pairs.
 */
#include "form_query.hpp"

namespace stowbench {

std::string encodeFormComponent(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, because a negative char would shift to an index outside kHex. Byte 0xC3 splits
        // into 12 and 3 and becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '*' || byte == '-' || byte == '.' || byte == '_') {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

std::string encodeFormQuery(const QueryPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        // Encoding each side first keeps a '&' or '=' in the data from splitting the pair: q with
        // "a&b" gives "q=a%26b".
        out += encodeFormComponent(name) + '=' + encodeFormComponent(value);
    }
    return out;
}

}  // namespace stowbench
