/*
 * Decodes percent escapes and turns arbitrary bytes into valid UTF-8. Decoding works on bytes and
 * repair runs over the whole result, because one character may be spread over several escapes.
 * Repair reads a lead byte, looks up which bytes may follow it, and copies the sequence or puts
 * one replacement character in its place.
 */
#include "text_encoding.hpp"

#include <optional>

namespace stowbench {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct SequenceShape {
    std::size_t length;       // bytes in the whole sequence, lead included
    unsigned char secondLow;  // allowed range of the byte after the lead
    unsigned char secondHigh;
};

// The well-formed UTF-8 byte sequences, by lead byte.
std::optional<SequenceShape> shapeOf(const unsigned char lead) {
    // C0 and C1 are left out: they could only start two-byte forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) return SequenceShape{2, 0x80, 0xBF};
    // A second byte below A0 would spell a character that fits in two bytes.
    if (lead == 0xE0) return SequenceShape{3, 0xA0, 0xBF};
    // Stops before A0, where the surrogates U+D800 to U+DFFF begin. Tested before the general E1
    // to EF range, which contains ED.
    if (lead == 0xED) return SequenceShape{3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return SequenceShape{3, 0x80, 0xBF};
    if (lead == 0xF0) return SequenceShape{4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return SequenceShape{4, 0x80, 0xBF};
    // Above 8F the value would pass U+10FFFF, the last code point.
    if (lead == 0xF4) return SequenceShape{4, 0x80, 0x8F};
    return std::nullopt;
}

std::optional<unsigned> hexValue(const char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

}  // namespace

std::string repairUtf8(const std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        const std::optional<SequenceShape> shape = shapeOf(lead);
        if (!shape) {
            out.append(kReplacement);
            ++i;
            continue;
        }
        // Take continuation bytes while they fit; a byte that does not fit
        // ends the invalid subpart and is looked at again as a new lead.
        std::size_t taken = 1;
        while (taken < shape->length && i + taken < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + taken]);
            const unsigned char low = taken == 1 ? shape->secondLow : 0x80;
            const unsigned char high = taken == 1 ? shape->secondHigh : 0xBF;
            if (next < low || next > high) {
                break;
            }
            ++taken;
        }
        if (taken == shape->length) {
            out.append(bytes.substr(i, taken));
        } else {
            out.append(kReplacement);
        }
        // For E2 82 41, taken is 2: one replacement goes out and 41 is read next as "A". taken is
        // at least 1, so the loop moves on.
        i += taken;
    }
    return out;
}

std::string percentDecodeBytes(const std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto high = hexValue(text[i + 1]);
            const auto low = hexValue(text[i + 2]);
            if (high && low) {
                // "%2F" gives 2 << 4 | 15 = 47, a slash. The new byte is not decoded again:
                // "%2541" becomes "%41".
                out.push_back(static_cast<char>((*high << 4U) | *low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string percentDecode(const std::string_view text) { return repairUtf8(percentDecodeBytes(text)); }

}  // namespace stowbench
