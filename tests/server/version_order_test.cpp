/*
 * Checks that version texts sort as people read them and that two ways of ordering agree.
 * compareVersions() is tried on pairs in both directions, VersionLess on a whole list, and
 * versionSortKey() against the comparison on each pairing of a list of awkward texts. Changing the
 * comparison or the key alone breaks the last test.
 */
#include "version_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace stowbench::test {
namespace {

struct OrderCase {
    const char* older;
    const char* newer;
    const char* why;
};

TEST(VersionOrder, ComparesNaturally) {
    const OrderCase cases[] = {
        {"1.9", "1.10", "numbers compare by value, not by their first digit"},
        {"2", "10", "a single digit against two"},
        {"1.0", "1.0.1", "an extra component is newer"},
        {"1.0~rc1", "1.0", "a tilde marks a pre-release, older than the release"},
        {"1.0~rc1", "1.0~rc2", "pre-releases among themselves"},
        {"1.0", "1.0a", "a letter suffix is newer than nothing"},
        {"1.0a", "1.0b", "letters in byte order"},
        {"1.2-1", "1.2-10", "numeric revisions"},
        {"1.01", "1.1", "equal by value, ordered by bytes to stay total"},
        {"9.99.99", "10.0.0", "a major bump beats any minor"},
        {"v2", "v10", "numbers after a prefix"},
        {"99999999999999999999", "100000000000000000000", "digit runs beyond 64 bits"},
    };
    // Both directions are asked, since a comparison that is right one way round could still
    // contradict itself when the arguments are swapped.
    for (const OrderCase& c : cases) {
        EXPECT_LT(compareVersions(c.older, c.newer), 0) << c.why << ": " << c.older << " < " << c.newer;
        EXPECT_GT(compareVersions(c.newer, c.older), 0) << c.why << " (reversed)";
    }
    EXPECT_EQ(compareVersions("1.2.3", "1.2.3"), 0);
}

TEST(VersionOrder, SortsAMixedListOldestFirst) {
    std::vector<std::string> versions = {"1.10", "1.0~beta", "1.2", "1.0", "10.0", "1.9", "1.0.1"};
    // "1.0~beta" has to come before "1.0" and "1.10" after "1.9"; plain byte order would get both
    // wrong.
    std::sort(versions.begin(), versions.end(), VersionLess{});
    EXPECT_EQ(versions, (std::vector<std::string>{"1.0~beta", "1.0", "1.0.1", "1.2", "1.9", "1.10", "10.0"}));
}

// The index sorts by the key's bytes: any disagreement with the comparison
// would page records in another order than the whole list shows.
TEST(VersionOrder, SortKeyOrdersAsTheComparisonDoes) {
    const std::vector<std::string> versions = {
        "",
        "0",
        "00",
        "0~",
        "~",
        "~~",
        "1",
        "1.",
        "1.0",
        "1.00",
        "1.0.0",
        "1.0~",
        "1.0~rc1",
        "1.0a",
        "1.01",
        "1.1",
        "1.10",
        "1~",
        "a",
        "a0",
        "0a",
        "1-1",
        "1-10",
        "1..0",
        "1.0-",
        "v2",
        "v10",
        "1.0\xff",
        "99999999999999999999",
        "100000000000000000000",
        "1.0+b1",
        "2:1.0",
        "1.0~~",
        "1.0~a",
        "10",
    };
    // Each text also meets itself, where key and comparison must both give 0.
    for (const std::string& a : versions) {
        for (const std::string& b : versions) {
            const int byKey = versionSortKey(a).compare(versionSortKey(b));
            // compare() may return any number of the right sign, and this reduces it to -1, 0 or
            // 1: 7 gives 1 - 0 = 1, -3 gives 0 - 1 = -1. compareVersions() must therefore return
            // exactly one of these three values.
            EXPECT_EQ((byKey > 0) - (byKey < 0), compareVersions(a, b)) << '"' << a << "\" against \"" << b << '"';
        }
    }
}

}  // namespace
}  // namespace stowbench::test
