/*
 * Builds the header value in two passes over the name: the first makes the quoted ASCII form and
 * notes whether it is exact, the second adds a percent-encoded form if it is not.
 */
#include "content_disposition.hpp"

namespace stowbench {
namespace {

// Quotes and backslashes would need escaping inside the quoted name, so they count as not plain.
bool plainAscii(char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '%'; }

// RFC 5987's attr-char: what may stand unescaped in filename*.
bool attrChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

std::string attachmentDisposition(std::string_view filename) {
    std::string fallback;
    bool exact = true;
    for (const char c : filename) {
        exact = exact && plainAscii(c);
        fallback += plainAscii(c) ? c : '_';
    }
    std::string value = "attachment; filename=\"" + fallback + "\"";
    if (exact) return value;
    static constexpr char kHex[] = "0123456789ABCDEF";
    value += "; filename*=UTF-8''";
    for (const char c : filename) {
        if (attrChar(c)) {
            value += c;
        } else {
            // Unsigned, so that the shift gives an index from 0 to 15: byte 0xC3 becomes "%C3".
            const auto byte = static_cast<unsigned char>(c);
            value += '%';
            value += kHex[byte >> 4];
            value += kHex[byte & 0x0F];
        }
    }
    return value;
}

}  // namespace stowbench
