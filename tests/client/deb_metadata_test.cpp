/*
 * Checks how a package's name and version are read out of Debian package bytes. Some tests build a
 * whole package on disk with buildDeb and pass on its bytes, or just the start of them; others
 * assemble small broken archives in memory with arArchive. The control text inside a package has
 * its own tests, which call parseDebControl directly with no archive around it. Refusals are
 * matched by a fragment of the reason, so those fragments have to survive a rewording of the
 * messages.
 */
#include "deb_metadata.hpp"

#include "package_fixtures.hpp"
#include "temporary_folder.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

TEST(DebMetadata, ReadsEveryControlCompressionDpkgWrites) {
    const TemporaryFolder folder;
    for (const char* compression : {"gzip", "xz", "zstd", "none"}) {
        SCOPED_TRACE(compression);
        const auto path =
            buildDeb(folder.path(), {.name = "hello", .version = "1:1.4.0-2+deb12u1", .compression = compression});
        const auto read = readDebMetadata(readBytes(path));
        ASSERT_TRUE(read) << read.reason();
        // The epoch "1:" and the revision "-2+deb12u1" belong to the version and come back
        // unaltered.
        EXPECT_EQ(*read, (PackageMetadata{.os = "linux", .packageName = "hello", .version = "1:1.4.0-2+deb12u1"}));
    }
}

TEST(DebMetadata, TheBeginningOfALargePackageIsEnough) {
    const TemporaryFolder folder;
    const auto path = buildDeb(folder.path(), {.name = "libbig++", .version = "3.0", .dataBytes = 2 * 1024 * 1024});
    const std::string bytes = readBytes(path);
    // Guards the test itself: if the data member had shrunk below 4096 bytes, the prefix read next
    // would be the whole package and prove nothing.
    ASSERT_GT(bytes.size(), 2u * 1024 * 1024);
    const auto read = readDebMetadata(std::string_view(bytes).substr(0, 4096));
    ASSERT_TRUE(read) << read.reason();
    EXPECT_EQ(read->packageName, "libbig++");
    EXPECT_EQ(read->version, "3.0");
}

TEST(DebMetadata, ACutThroughTheControlMemberIsRefused) {
    const TemporaryFolder folder;
    // Without compression the cut falls at a known place in plain tar data. The control member's
    // own 60-byte header follows byte 72, so its content starts at 132, and 200 bytes leave 68 of
    // the first 512-byte tar block.
    const std::string bytes =
        readBytes(buildDeb(folder.path(), {.name = "hello", .version = "1.0", .compression = "none"}));
    // debian-binary ends at 8 + 60 + 4; the control tar's header block follows.
    const auto read = readDebMetadata(std::string_view(bytes).substr(0, 200));
    ASSERT_FALSE(read);
    EXPECT_NE(read.reason().find("control"), std::string::npos) << read.reason();
}

TEST(DebMetadata, MalformedArchivesSayWhatIsWrong) {
    const std::string binary = "2.0\n";
    // Each row breaks one step of the walk through the archive: signature, first member, format
    // number, then the search for control. The last row's count is the 8-byte signature plus the 3
    // bytes of "foo", 11 in all.
    const struct {
        const char* label;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"no ar signature", "PK\x03\x04 a zip", "no ar archive signature"},
        {"empty", "", "no ar archive signature"},
        {"other first member", arArchive({{"control.tar", "x"}}), "debian-binary is not the first member"},
        {"format 3", arArchive({{"debian-binary", "3.0\n"}}), "format other than 2.x"},
        {"no control", arArchive({{"debian-binary", binary}}), "without a control member"},
        {"data first", arArchive({{"debian-binary", binary}, {"data.tar.xz", "x"}}), "data before its control"},
        {"bzip2", arArchive({{"debian-binary", binary}, {"control.tar.bz2", "BZh9"}}), "which Debian does not use"},
        {"garbage member", arArchive({{"debian-binary", binary}, {"control.tar.gz", "not gzip at all"}}),
         "control member"},
        {"cut in a member header", "!<arch>\nfoo", "without a control member in the 11 bytes read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto read = readDebMetadata(c.bytes);
        ASSERT_FALSE(read);
        EXPECT_NE(read.reason().find(c.reason), std::string::npos) << read.reason();
    }
}

TEST(DebControl, ReadsTheFirstParagraphsNameAndVersion) {
    // The indented "Version: not this" continues the Description field and must not count as a
    // field. The real value loses its surrounding spaces and the carriage return, and the blank
    // line ends the paragraph, so version 9 is never reached.
    const auto read = parseDebControl(
        "Package: hello\nDescription: greets\n a long line\n Version: not this\nVersion:  2.10-3 \r\n\n"
        "Package: second\nVersion: 9\n");
    ASSERT_TRUE(read) << read.reason();
    EXPECT_EQ(read->packageName, "hello");
    EXPECT_EQ(read->version, "2.10-3");
}

TEST(DebControl, RefusesMissingOrUnusableValues) {
    // In the third row a Version does exist, but after the blank line, so it belongs to another
    // paragraph and can't complete the first.
    const struct {
        const char* control;
        const char* reason;
    } cases[] = {
        {"Version: 1\n", "no Package field"},
        {"Package: hello\n", "no Version field"},
        {"Package: hello\n\nVersion: 1\n", "no Version field"},
        {"Package: two words\nVersion: 1\n", "not a package name"},
        {"Package: hello\nVersion: 1\x01\n", "not a version"},
        {"Package hello\n", "without a field name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        const auto read = parseDebControl(c.control);
        ASSERT_FALSE(read);
        EXPECT_NE(read.reason().find(c.reason), std::string::npos) << read.reason();
    }
}

}  // namespace
}  // namespace stowbench::test
