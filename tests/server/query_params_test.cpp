/*
 * Covers the two steps from a raw query string to a package filter. decodeFormQuery undoes the
 * form encoding and yields a multimap of names and values; parseQuery checks that map against the
 * names a caller allows and fills in the optional fields. Bad encoding is refused in the first
 * step, and unknown, repeated or unfit parameters in the second.
 */
#include "query_params.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

// The names parseQuery may accept in these tests; another name, such as "pkg" below, is refused
// rather than ignored.
const std::vector<std::string_view> kListNames = {"os", "package", "distro", "release"};

TEST(QueryParams, DecodesTheFormEncodingTheClientWrites) {
    // A "+" means a blank while "%2B" means a real plus, so pluses have to be replaced before the
    // percent codes are decoded. "flag" without "=" gets an empty value, and the empty piece
    // between "&&" adds no entry.
    const auto params = decodeFormQuery("os=&package=my+tool%26co&distro=%C3%BCber&flag&&release=a%2Bb");
    ASSERT_TRUE(params) << params.reason();
    // The bytes of "ü" stand in a literal of their own, as the hex escape would otherwise take in
    // the "be" that follows.
    const std::multimap<std::string, std::string> expected = {{"os", ""},
                                                              {"package", "my tool&co"},
                                                              {"distro",
                                                               "\xc3\xbc"
                                                               "ber"},
                                                              {"flag", ""},
                                                              {"release", "a+b"}};
    EXPECT_EQ(*params, expected);
    // A percent sign needs two hex digits after it; these have none, one, or two letters that are
    // not hex.
    for (const char* broken : {"a=%", "a=%4", "a=%zz", "a=100%"}) {
        const auto decoded = decodeFormQuery(broken);
        ASSERT_FALSE(decoded) << broken;
        EXPECT_NE(decoded.reason().find("percent-encoding"), std::string::npos) << decoded.reason();
    }
}

TEST(QueryParams, EmptyValuesNarrowNothing) {
    const auto filter = parseQuery({{"os", ""}, {"package", "my pkg"}, {"distro", ""}}, kListNames);
    ASSERT_TRUE(filter) << filter.reason();
    EXPECT_FALSE(filter->os.has_value());
    EXPECT_EQ(filter->package, "my pkg");
    EXPECT_FALSE(filter->distro.has_value());
    EXPECT_FALSE(filter->release.has_value());
}

TEST(QueryParams, RefusesBadQueries) {
    struct Case {
        std::multimap<std::string, std::string> params;
        const char* reasonPart;
        const char* why;
    };
    // The multimap keeps both "package" entries, so the repeat is still there for parseQuery to
    // find. The NUL value is built with an explicit length of 2, without which it would end after
    // the "1".
    const Case cases[] = {
        {{{"os", "mac"}}, "os must be", "an operating system we do not store"},
        {{{"os", "Linux"}}, "os must be", "names are case-sensitive"},
        {{{"package", "a"}, {"package", "b"}}, "more than once", "a name given twice"},
        {{{"pkg", "a"}}, "unknown query parameter", "an unknown name, probably a typo"},
        {{{"distro", "../x"}}, "distro must not contain '/'", "a path in a value"},
        {{{"release", std::string("1\0", 2)}}, "release must not contain a NUL", "NUL in a value"},
    };
    for (const Case& c : cases) {
        const auto filter = parseQuery(c.params, kListNames);
        ASSERT_FALSE(filter) << c.why;
        EXPECT_NE(filter.reason().find(c.reasonPart), std::string::npos) << c.why << ": " << filter.reason();
    }
}

}  // namespace
}  // namespace stowbench::test
