#include "version_order.hpp"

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

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
    const int natural = compareNatural(a, b);
    if (natural != 0) return natural;
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

}  // namespace stowbench
