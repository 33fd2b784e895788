#include "query_params.hpp"

#include "service_error.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

const std::vector<std::string_view> kListNames = {"os", "package", "distro", "release"};

TEST(QueryParams, DecodesTheFormEncodingTheClientWrites) {
    const auto params = decodeFormQuery("os=&package=my+tool%26co&distro=%C3%BCber&flag&&release=a%2Bb");
    const std::multimap<std::string, std::string> expected = {{"os", ""},
                                                              {"package", "my tool&co"},
                                                              {"distro",
                                                               "\xc3\xbc"
                                                               "ber"},
                                                              {"flag", ""},
                                                              {"release", "a+b"}};
    EXPECT_EQ(params, expected);
    for (const char* broken : {"a=%", "a=%4", "a=%zz", "a=100%"}) {
        EXPECT_THROW(decodeFormQuery(broken), ServiceError) << broken;
    }
}

TEST(QueryParams, EmptyValuesNarrowNothing) {
    const RecordFilter filter = parseQuery({{"os", ""}, {"package", "my pkg"}, {"distro", ""}}, kListNames);
    EXPECT_FALSE(filter.os.has_value());
    EXPECT_EQ(filter.package, "my pkg");
    EXPECT_FALSE(filter.distro.has_value());
    EXPECT_FALSE(filter.release.has_value());
}

TEST(QueryParams, RefusesBadQueries) {
    struct Case {
        std::multimap<std::string, std::string> params;
        const char* why;
    };
    const Case cases[] = {
        {{{"os", "mac"}}, "an operating system we do not store"},
        {{{"os", "Linux"}}, "names are case-sensitive"},
        {{{"package", "a"}, {"package", "b"}}, "a name given twice"},
        {{{"pkg", "a"}}, "an unknown name, probably a typo"},
        {{{"distro", "../x"}}, "a path in a value"},
        {{{"release", std::string("1\0", 2)}}, "NUL in a value"},
    };
    for (const Case& c : cases) {
        try {
            parseQuery(c.params, kListNames);
            ADD_FAILURE() << c.why;
        } catch (const ServiceError& e) {
            EXPECT_EQ(e.status(), 400) << c.why;
        }
    }
}

}  // namespace
}  // namespace stowbench::test
