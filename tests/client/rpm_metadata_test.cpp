/*
 * Runs readRpmMetadata on packages built by rpmbuild, whole and then damaged at chosen places, and
 * rpmDistribution on bare release strings. The damaged copies depend on offsets worked out from
 * the good package's own headers, so the cuts land on the intended boundaries whatever sizes
 * rpmbuild produced.
 */
#include "rpm_metadata.hpp"

#include "package_fixtures.hpp"
#include "temporary_folder.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

// The version is put together as epoch:version-release, with the epoch left out when there is
// none: epoch 2, version 2.0 and release 3.fc40 give 2:2.0-3.fc40. A release without a known tag
// leaves distro and release empty.
TEST(RpmMetadata, ReadsNameVersionReleaseAndTheDistributionTag) {
    const TemporaryFolder folder;
    const struct {
        RpmFixture fixture;
        PackageMetadata expected;
    } cases[] = {
        {{.name = "hello", .version = "1.4.0", .release = "1.el9"},
         {.os = "linux", .packageName = "hello", .version = "1.4.0-1.el9", .distro = "rhel", .release = "9"}},
        {{.name = "python3-hello", .version = "2.0", .release = "3.fc40", .epoch = "2"},
         {.os = "linux",
          .packageName = "python3-hello",
          .version = "2:2.0-3.fc40",
          .distro = "fedora",
          .release = "40"}},
        {{.name = "plain", .version = "0.1", .release = "7"},
         {.os = "linux", .packageName = "plain", .version = "0.1-7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture.name);
        const auto read = readRpmMetadata(readBytes(buildRpm(folder.path(), c.fixture)));
        ASSERT_TRUE(read) << read.reason();
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(RpmMetadata, DamagedOrCutHeadersAreRefused) {
    const TemporaryFolder folder;
    const std::string bytes = readBytes(buildRpm(folder.path(), {.name = "hello", .version = "1", .release = "1"}));
    std::string badLead = bytes;
    badLead[0] = 'x';
    std::string badHeaderMagic = bytes;
    // The signature header starts right after the 96-byte lead.
    badHeaderMagic[96] = 'x';
    std::string hugeIndex = bytes;
    // Bytes 8 to 11 of a header hold its number of index entries. At 16 bytes an entry, this count
    // asks for about 32 GiB.
    hugeIndex.replace(96 + 8, 4, "\x7f\xff\xff\xff");
    // The cast to unsigned char matters where char is signed: a byte above 0x7f would otherwise
    // widen to a huge value.
    const auto bigEndian = [&](std::size_t at) {
        return (std::size_t{static_cast<unsigned char>(bytes[at])} << 24) |
               (std::size_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
               (std::size_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
               std::size_t{static_cast<unsigned char>(bytes[at + 3])};
    };
    // A header is 16 bytes, then 16 for each index entry, then its data, whose length stands at
    // offset 12.
    const std::size_t signatureEnd = 96 + 16 + 16 * bigEndian(96 + 8) + bigEndian(96 + 12);
    // The main header starts at the next multiple of 8: a signature ending at 1234 puts it at
    // 1240.
    const std::size_t header = (signatureEnd + 7) / 8 * 8;
    // Where the main header's index ends and its data begins; the cuts below fall one byte before
    // and one byte after it.
    const std::size_t store = header + 16 + 16 * bigEndian(header + 8);
    const struct {
        const char* label;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"lead only", bytes.substr(0, 96), "lies past the 96 bytes read"},
        {"cut in the signature", bytes.substr(0, header - 1), "header lies past"},
        {"cut in the index", bytes.substr(0, store - 1), "index lies past the bytes read"},
        {"cut in the strings", bytes.substr(0, store + 1), "past the bytes read"},
        {"bad lead", badLead, "no lead signature"},
        {"bad signature header", badHeaderMagic, "without a signature header"},
        {"impossible index", hugeIndex, "impossible size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto read = readRpmMetadata(c.bytes);
        ASSERT_FALSE(read);
        // Matching the reason shows that the intended check refused the bytes, not an earlier one.
        EXPECT_NE(read.reason().find(c.reason), std::string::npos) << read.reason();
    }
}

// The number ends at the first character that is not a digit, so el9_3 gives 9. A tag without a
// number, or letters that are no known tag such as git, give an empty suggestion.
TEST(RpmDistribution, FindsTheTagInARelease) {
    const struct {
        const char* release;
        DistributionSuggestion expected;
    } cases[] = {
        {"1.el9", {"rhel", "9"}},
        {"1.el9_3", {"rhel", "9"}},
        {"3.fc40", {"fedora", "40"}},
        {"2.mga9", {"mageia", "9"}},
        {"1.amzn2023", {"amzn", "2023"}},
        {"1", {}},
        {"1.git20240101", {}},
        {"", {}},
        {"1.el", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        EXPECT_EQ(rpmDistribution(c.release), c.expected);
    }
}

}  // namespace
}  // namespace stowbench::test
