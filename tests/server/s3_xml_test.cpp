#include "s3_xml.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace stowbench::test {
namespace {

constexpr const char* kTruncatedPage = R"(<?xml version="1.0" encoding="UTF-8"?>
<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">
  <Name>stowbench</Name><Prefix>repo/</Prefix><KeyCount>2</KeyCount><MaxKeys>2</MaxKeys>
  <IsTruncated>true</IsTruncated>
  <Contents><Key>repo/linux/a &amp; b/x.deb</Key><Size>8589934592</Size><ETag>&quot;e&quot;</ETag></Contents>
  <Contents><Key>repo/linux/a &amp; b/x.deb.checksum</Key><Size>77</Size></Contents>
  <NextContinuationToken>1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=</NextContinuationToken>
</ListBucketResult>)";

TEST(S3Xml, ReadsAListingPageWithEscapedKeysLargeSizesAndItsContinuation) {
    const S3ListPage page = parseListObjectsV2(kTruncatedPage);
    ASSERT_EQ(page.objects.size(), 2u);
    EXPECT_EQ(page.objects[0].key, "repo/linux/a & b/x.deb");
    EXPECT_EQ(page.objects[0].size, 8589934592u);
    EXPECT_EQ(page.objects[1].size, 77u);
    EXPECT_EQ(page.nextContinuationToken, "1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=");

    const S3ListPage last = parseListObjectsV2(
        "<ListBucketResult><IsTruncated>false</IsTruncated><KeyCount>0</KeyCount></ListBucketResult>");
    EXPECT_TRUE(last.objects.empty());
    EXPECT_FALSE(last.nextContinuationToken.has_value());
}

TEST(S3Xml, ReadsUnfinishedMultipartUploadsAndWhereTheNextPageStarts) {
    const S3MultipartPage page = parseListMultipartUploads(R"(<?xml version="1.0" encoding="UTF-8"?>
<ListMultipartUploadsResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">
  <Bucket>stowbench</Bucket><Prefix>repo/</Prefix><IsTruncated>true</IsTruncated>
  <NextKeyMarker>repo/.stowbench/incoming/b</NextKeyMarker><NextUploadIdMarker>2~x</NextUploadIdMarker>
  <Upload><Key>repo/.stowbench/incoming/a &amp; b</Key><UploadId>2~abc</UploadId>
    <Initiated>2026-12-15T21:44:26.123Z</Initiated></Upload>
  <Upload><Key>repo/.stowbench/incoming/b</Key><UploadId>2~x</UploadId><Initiated>yesterday</Initiated></Upload>
</ListMultipartUploadsResult>)");
    ASSERT_EQ(page.uploads.size(), 2u);
    EXPECT_EQ(page.uploads[0].key, "repo/.stowbench/incoming/a & b");
    EXPECT_EQ(page.uploads[0].uploadId, "2~abc");
    EXPECT_EQ(page.uploads[0].initiatedAt, 1797371066);
    EXPECT_EQ(page.uploads[1].initiatedAt, std::nullopt) << "an unreadable time is never taken for an old one";
    EXPECT_EQ(page.nextKeyMarker, "repo/.stowbench/incoming/b");
    EXPECT_EQ(page.nextUploadIdMarker, "2~x");
    EXPECT_FALSE(parseListMultipartUploads("<ListMultipartUploadsResult/>").nextKeyMarker);

    for (const char* bad : {"", "<Error/>",
                            "<ListMultipartUploadsResult><Upload><Key>k</Key></Upload>"
                            "</ListMultipartUploadsResult>",
                            "<ListMultipartUploadsResult><IsTruncated>true</IsTruncated>"
                            "</ListMultipartUploadsResult>"}) {
        EXPECT_THROW((void)parseListMultipartUploads(bad), std::runtime_error) << bad;
    }
}

TEST(S3Xml, ReadsTimesAsS3WritesThemAndNothingElse) {
    EXPECT_EQ(parseS3Time("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(parseS3Time("2026-12-15T21:44:26.000Z"), 1797371066);
    EXPECT_EQ(parseS3Time("2024-02-29T00:00:01.5Z"), 1709164801);
    for (const char* bad : {"", "2026-12-15", "2026-12-15T21:44:26", "2026-12-15T21:44:26+01:00",
                            "2026-02-30T00:00:00Z", "2026-12-15T24:00:00Z", "2026-12-15T21:44:26.Z",
                            "+026-12-15T21:44:26Z", "2026-12-15 21:44:26Z", "2026-12-15T21:44:26.1xZ"}) {
        EXPECT_EQ(parseS3Time(bad), std::nullopt) << bad;
    }
}

TEST(S3Xml, RefusesAnswersThatAreNoListing) {
    for (const char* bad : {
             "",
             "not xml",
             "<Error><Code>AccessDenied</Code></Error>",
             "<ListBucketResult><Contents><Key>k</Key></Contents></ListBucketResult>",
             "<ListBucketResult><Contents><Key>k</Key><Size>-1</Size></Contents></ListBucketResult>",
             "<ListBucketResult><IsTruncated>true</IsTruncated></ListBucketResult>",
         }) {
        EXPECT_THROW((void)parseListObjectsV2(bad), std::runtime_error) << bad;
    }
}

TEST(S3Xml, NeverReadsExternalEntities) {
    // Whatever the key turns into, it must not be a local file's content.
    try {
        const S3ListPage page = parseListObjectsV2(
            "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><ListBucketResult><Contents><Key>k&e;</Key>"
            "<Size>1</Size></Contents></ListBucketResult>");
        ASSERT_EQ(page.objects.size(), 1u);
        EXPECT_EQ(page.objects[0].key.find("root:"), std::string::npos);
    } catch (const std::runtime_error&) {
        SUCCEED() << "refused outright";
    }
}

TEST(S3Xml, ReadsUploadIdsAndErrors) {
    EXPECT_EQ(parseInitiateMultipartUpload(
                  "<InitiateMultipartUploadResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Bucket>b</Bucket>"
                  "<Key>k</Key><UploadId>2~abc</UploadId></InitiateMultipartUploadResult>"),
              "2~abc");
    EXPECT_THROW((void)parseInitiateMultipartUpload("<InitiateMultipartUploadResult/>"), std::runtime_error);

    const S3ErrorBody error =
        parseErrorBody("<Error><Code>SignatureDoesNotMatch</Code><Message>check your key</Message></Error>");
    EXPECT_EQ(error.code, "SignatureDoesNotMatch");
    EXPECT_EQ(error.message, "check your key");
    EXPECT_EQ(parseErrorBody("<html>Bad Gateway</html>").code, "");
    EXPECT_EQ(parseErrorBody("").code, "");
}

TEST(S3Xml, CompletionBodyNumbersThePartsInOrder) {
    const std::string body = completeMultipartUploadBody({"\"a1\"", "\"b<2>\""});
    const std::size_t first = body.find("<Part><PartNumber>1</PartNumber><ETag>\"a1\"</ETag></Part>");
    const std::size_t second = body.find("<Part><PartNumber>2</PartNumber><ETag>\"b&lt;2&gt;\"</ETag></Part>");
    EXPECT_NE(first, std::string::npos) << body;
    EXPECT_NE(second, std::string::npos) << body;
    EXPECT_LT(first, second);
    EXPECT_NE(body.find("<CompleteMultipartUpload>"), std::string::npos) << body;
}

}  // namespace
}  // namespace stowbench::test
