#include "s3_encoding.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

TEST(S3Encoding, KeySegmentsAreEncodedOneByOneAndSeparatorsKept) {
    const struct {
        const char* key;
        const char* path;
    } cases[] = {
        {"linux/debian/12/pkg/1.0/pkg_1.0_amd64.deb", "linux/debian/12/pkg/1.0/pkg_1.0_amd64.deb"},
        {"a b/c+d", "a%20b/c%2Bd"},              // '+' would read as a blank
        {"100%/x~y", "100%25/x~y"},              // '~' is unreserved, '%' never passes raw
        {"q?/h#/e=&", "q%3F/h%23/e%3D%26"},      // would start a query, a fragment or a parameter
        {"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"},  // UTF-8 bytes, upper-case digits
        {"a//b/", "a//b/"},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeKeyPath(c.key), c.path) << c.key;
}

TEST(S3Encoding, QueryIsSortedWithEveryValueEncodedAndEveryNameJoinedByEquals) {
    EXPECT_EQ(canonicalQuery({{"prefix", "team/repo/"}, {"list-type", "2"}, {"continuation-token", "1/a+b="}}),
              "continuation-token=1%2Fa%2Bb%3D&list-type=2&prefix=team%2Frepo%2F");
    EXPECT_EQ(canonicalQuery({{"uploads", ""}}), "uploads=");
    EXPECT_EQ(canonicalQuery({{"uploadId", "x y"}, {"partNumber", "10"}}), "partNumber=10&uploadId=x%20y");
    EXPECT_EQ(canonicalQuery({}), "");
}

}  // namespace
}  // namespace stowbench::test
