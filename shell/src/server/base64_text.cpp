/*
 * Turns base64 text into bytes, four characters at a time, through a lookup table built at compile
 * time. Each group is gathered into a 24-bit number and cut into up to three bytes; the first bad
 * group ends the work with a reason, and the bytes decoded so far are dropped.
 */
#include "base64_text.hpp"

#include <array>
#include <cstdint>

namespace stowbench {

namespace {

// Marks a table entry with no value; real values run from 0 to 63, so the two cannot clash.
constexpr std::uint8_t kNotBase64 = 0xff;

constexpr std::array<std::uint8_t, 256> decodingTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kNotBase64);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecoding = decodingTable();

}  // namespace

Result<std::string> decodeBase64(const std::string_view text) {
    if (text.size() % 4 != 0) return Failure{"base64 text must come in groups of four characters"};
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t group = 0; group < text.size(); group += 4) {
        const bool last = group + 4 == text.size();
        std::size_t padding = 0;
        // Padding is looked for in the last group alone. An '=' elsewhere, as in "AB=C", reaches
        // the table and is refused there.
        if (last) padding = text[group + 3] == '=' ? (text[group + 2] == '=' ? 2 : 1) : 0;
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[group + i];
            // A padded place still shifts by six, so the bytes sit at the same positions in every
            // group: "TWE=" gives 0x4D6100, hence "Ma". "TWF=" leaves 0x40 in the low byte and is
            // refused below.
            if (i >= 4 - padding) {
                bits <<= 6;
                continue;
            }
            const std::uint8_t value = kDecoding[static_cast<unsigned char>(c)];
            if (value == kNotBase64) {
                return Failure{"base64 text holds a character that is not base64 at offset " +
                               std::to_string(group + i)};
            }
            bits = (bits << 6) | value;
        }
        // What the padding stands for must be zero, so each text has one meaning.
        if ((padding == 1 && (bits & 0xff) != 0) || (padding == 2 && (bits & 0xffff) != 0))
            return Failure{"base64 text ends with bits that belong to no byte"};
        bytes.push_back(static_cast<char>((bits >> 16) & 0xff));
        if (padding < 2) bytes.push_back(static_cast<char>((bits >> 8) & 0xff));
        if (padding < 1) bytes.push_back(static_cast<char>(bits & 0xff));
    }
    return bytes;
}

}  // namespace stowbench
