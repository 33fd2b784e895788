#include "version_order.hpp"

#include <cstdint>

namespace stowbench {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Weight of one non-digit character: '~' lowest, then the end of a run,
// then every other byte in its own order.
int weight(std::string_view s, std::size_t i) {
    if (i >= s.size() || isDigit(s[i])) return 0;
    if (s[i] == '~') return -1;
    return 1 + static_cast<unsigned char>(s[i]);
}

int compareNatural(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        // Non-digit runs, character by character.
        while ((i < a.size() && !isDigit(a[i])) || (j < b.size() && !isDigit(b[j]))) {
            const int wa = weight(a, i);
            const int wb = weight(b, j);
            if (wa != wb) return wa < wb ? -1 : 1;
            ++i;
            ++j;
        }
        // Digit runs by numeric value, without leading zeros.
        while (i < a.size() && a[i] == '0') ++i;
        while (j < b.size() && b[j] == '0') ++j;
        std::size_t ei = i;
        std::size_t ej = j;
        while (ei < a.size() && isDigit(a[ei])) ++ei;
        while (ej < b.size() && isDigit(b[ej])) ++ej;
        if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
        const int digits = a.substr(i, ei - i).compare(b.substr(j, ej - j));
        if (digits != 0) return digits < 0 ? -1 : 1;
        i = ei;
        j = ej;
    }
    return 0;
}

// Sort key units are two bytes, big-endian: a non-digit character weighs
// one more than a byte can hold.
void appendUnit(std::string& key, unsigned value) {
    key.push_back(static_cast<char>((value >> 8) & 0xFF));
    key.push_back(static_cast<char>(value & 0xFF));
}

// The units of weight() above, shifted to be unsigned: '~' lowest, then
// the end of a run, then every other byte.
constexpr unsigned kTildeUnit = 1;
constexpr unsigned kEndUnit = 2;
constexpr unsigned kFirstByteUnit = 3;

}  // namespace

std::string versionSortKey(std::string_view version) {
    // The key follows compareNatural step by step: each non-digit run as its
    // characters' weights closed by the end unit, each digit run as its
    // length without leading zeros and then its digits, and after the last
    // digit run the end unit again. Equal lengths keep two keys' units in
    // step, and the end unit only ever meets a character, so byte order is
    // the natural order. The text itself follows to break its ties by
    // bytes; natural keys are prefix-free, so it never decides earlier.
    std::string key;
    key.reserve(version.size() * 2 + 8);
    std::size_t i = 0;
    while (true) {
        for (; i < version.size() && !isDigit(version[i]); ++i) {
            appendUnit(key, version[i] == '~' ? kTildeUnit : kFirstByteUnit + static_cast<unsigned char>(version[i]));
        }
        appendUnit(key, kEndUnit);
        while (i < version.size() && version[i] == '0') ++i;
        const std::size_t digitsStart = i;
        while (i < version.size() && isDigit(version[i])) ++i;
        // Four bytes: a digit run of any length keeps its place.
        const auto length = static_cast<std::uint32_t>(i - digitsStart);
        appendUnit(key, length >> 16);
        appendUnit(key, length & 0xFFFF);
        key.append(version.substr(digitsStart, i - digitsStart));
        if (i >= version.size()) break;
    }
    appendUnit(key, kEndUnit);
    key.append(version);
    return key;
}

int compareVersions(std::string_view a, std::string_view b) {
    const int natural = compareNatural(a, b);
    if (natural != 0) return natural;
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

}  // namespace stowbench
