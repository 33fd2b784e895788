// Version order must be a total order, or the list sorts inconsistently
// (std::sort with a broken comparator is undefined behaviour); and the sort
// key an index orders by must agree with it.
#include "../fuzz_check.hpp"
#include "version_order.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using stowbench::compareVersions;
using stowbench::versionSortKey;
using stowbench::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Three versions, separated by NUL bytes.
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (std::string_view& part : parts) {
        const std::size_t end = input.find('\0');
        part = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    const auto& [a, b, c] = parts;

    const int ab = compareVersions(a, b);
    check(ab >= -1 && ab <= 1, "result is -1, 0 or 1");
    check(compareVersions(a, a) == 0, "reflexive");
    check(ab == -compareVersions(b, a), "antisymmetric");
    check((ab == 0) == (a == b), "equal only for equal texts");
    const int bc = compareVersions(b, c);
    const int ac = compareVersions(a, c);
    if (ab <= 0 && bc <= 0) check(ac <= 0, "transitive");
    if (ab >= 0 && bc >= 0) check(ac >= 0, "transitive");
    const int byKey = versionSortKey(a).compare(versionSortKey(b));
    check((byKey > 0) - (byKey < 0) == ab, "the sort key orders as the comparison does");
    return 0;
}
