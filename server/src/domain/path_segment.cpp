/*
 * Checks names code point by code point, with decodeUtf8() under both public functions.
 * checkSegment() refuses what cannot be a single path component, checkDisplayable() what would be
 * shown or sent back as something else. Each loop advances by the length the decoder returns and
 * fails on 0, so it ends on malformed input too. Neither check includes the other:
 * checkDisplayable() accepts an empty value and '/', so a caller that needs both rules must call
 * both.
 */
#include "path_segment.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace stowbench {
namespace {

// Decodes one code point at `pos`; returns its byte length, or 0 when the
// bytes there are no well-formed UTF-8.
std::size_t decodeUtf8(std::string_view text, std::size_t pos, char32_t& out) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    std::size_t length = 0;
    // The smallest code point that needs this length. Without it the overlong pair C0 AF would
    // decode to 0x2F, a second spelling of '/'.
    char32_t min = 0;
    if (lead < 0x80) {
        out = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        out = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        out = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        out = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 80 AE goes 0x2, 0x80, 0x202E.
        out = (out << 6) | (next & 0x3F);
    }
    if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
    return length;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// What the client's trim() removes: white space, line terminators and the
// byte order mark.
bool isTrimmedByClient(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool isBidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

std::string codePointName(char32_t c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name = "U+";
    // Four digits suffice for the bidirectional controls, the highest being U+2069; a code point
    // above U+FFFF would lose its upper digits.
    for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(c >> shift) & 0xF];
    return name;
}

}  // namespace

Result<void> checkSegment(std::string_view value) {
    if (value.empty()) return Failure{"is empty"};
    if (value.size() > kMaxSegmentBytes) {
        return Failure{"is longer than " + std::to_string(kMaxSegmentBytes) + " bytes"};
    }
    if (value == "." || value == "..") return Failure{"must not be \".\" or \"..\""};
    for (std::size_t pos = 0; pos < value.size();) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8(value, pos, c);
        if (length == 0) return Failure{"is not valid UTF-8"};
        if (c == U'/') return Failure{"must not contain '/'"};
        if (c == U'\\') return Failure{"must not contain '\\'"};
        // Tested before isControl(), which also matches 0, so that NUL gets its own message.
        if (c == 0) return Failure{"must not contain a NUL character"};
        if (isControl(c)) return Failure{"must not contain a control character"};
        pos += length;
    }
    return {};
}

Result<void> checkDisplayable(std::string_view value) {
    std::vector<char32_t> codePoints;
    for (std::size_t pos = 0; pos < value.size();) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8(value, pos, c);
        if (length == 0) return Failure{"is not valid UTF-8"};
        codePoints.push_back(c);
        pos += length;
    }
    // front() and back() need at least one code point, hence the test for empty.
    if (!codePoints.empty() && (isTrimmedByClient(codePoints.front()) || isTrimmedByClient(codePoints.back()))) {
        return Failure{"must not begin or end with white space, which the client trims away"};
    }
    for (const char32_t c : codePoints) {
        if (isBidiControl(c)) {
            return Failure{"must not contain the bidirectional control character " + codePointName(c) +
                           ", which makes a name display as another"};
        }
    }
    return {};
}

}  // namespace stowbench
