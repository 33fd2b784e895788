#include "s3_location.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

TEST(S3Location, ReadsBucketAndPrefix) {
    const struct {
        const char* uri;
        S3Location expected;
    } cases[] = {
        {"s3://packages", {"packages", ""}},
        {"s3://packages/", {"packages", ""}},
        {"s3://my.packages-1/team/repo", {"my.packages-1", "team/repo"}},
        {"s3://packages/team/repo//", {"packages", "team/repo"}},
        {"s3://packages/with space", {"packages", "with space"}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseS3Uri(c.uri);
        ASSERT_TRUE(parsed) << c.uri << ": " << parsed.reason();
        EXPECT_EQ(*parsed, c.expected) << c.uri;
    }
}

TEST(S3Location, RefusesWhatIsNoBucketOrWouldLeaveThePrefix) {
    const struct {
        const char* uri;
        const char* reasonPart;
    } cases[] = {
        {"packages", "s3://BUCKET"},
        {"http://packages", "s3://BUCKET"},
        {"s3://", "3 to 63"},
        {"s3://ab", "3 to 63"},
        {"s3://Packages", "lower-case"},
        {"s3://pack_ages", "lower-case"},
        {"s3://-packages", "begin and end"},
        {"s3://packages/a//b", "empty"},
        {"s3://packages/../other", "\"..\""},
        {"s3://packages/./x", "\".\""},
        {"s3://packages/a\\b", "'\\'"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseS3Uri(c.uri);
        ASSERT_FALSE(parsed) << c.uri;
        EXPECT_NE(parsed.reason().find(c.reasonPart), std::string::npos) << c.uri << ": " << parsed.reason();
    }
}

TEST(S3Location, EndpointMustBeAPlainHttpUrl) {
    for (const char* good : {"http://127.0.0.1:7480", "https://s3.example.com", "https://example.com/s3/"}) {
        EXPECT_TRUE(checkS3Endpoint(good)) << good;
    }
    for (const char* bad : {"127.0.0.1:7480", "ftp://host", "http://", "http:///path", "http://host?x=1",
                            "http://user:secret@host", "http://host#frag"}) {
        EXPECT_FALSE(checkS3Endpoint(bad)) << bad;
    }
}

TEST(S3Location, KeysMirrorTheFolderLayoutBelowThePrefix) {
    EXPECT_EQ(objectKey({"b", ""}, "linux/debian/12/pkg/1.0/pkg.deb"), "linux/debian/12/pkg/1.0/pkg.deb");
    EXPECT_EQ(objectKey({"b", "team/repo"}, "windows/app/2.0/app.msi.checksum"),
              "team/repo/windows/app/2.0/app.msi.checksum");
}

}  // namespace
}  // namespace stowbench::test
