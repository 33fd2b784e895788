/*
 * Checks where describePackage takes a package's metadata from: the package's bytes when they can
 * be read, otherwise the file name, otherwise nothing. The packages are built by real tools and
 * read into memory, so a case can pair the bytes with a name that disagrees with them. The note is
 * how a caller learns that a broken package was the cause of a fallback.
 */
#include "package_description.hpp"

#include "package_fixtures.hpp"
#include "temporary_folder.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

TEST(PackageDescription, ThePackageOutranksItsName) {
    const TemporaryFolder folder;
    const std::string deb = readBytes(buildDeb(folder.path(), {.name = "hello", .version = "2.0-1"}));
    const std::string rpm = readBytes(buildRpm(folder.path(), {.name = "hello", .version = "2.0", .release = "1.el9"}));
    const struct {
        const char* name;
        // A reference, so deb and rpm above must outlive the table.
        const std::string& bytes;
        PackageMetadata expected;
    } cases[] = {
        {"hello_1.0_amd64.deb", deb, {.os = "linux", .packageName = "hello", .version = "2.0-1"}},
        // A renamed package still says what it is.
        {"download.bin", deb, {.os = "linux", .packageName = "hello", .version = "2.0-1"}},
        {"hello-2.0-1.fc40.noarch.rpm",
         rpm,
         {.os = "linux", .packageName = "hello", .version = "2.0-1.el9", .distro = "rhel", .release = "9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PackageDescription description = describePackage(c.name, c.bytes);
        EXPECT_EQ(description.source, MetadataSource::Package);
        EXPECT_EQ(description.metadata, c.expected);
        EXPECT_EQ(description.note, "");
    }
}

// The broken file has a .deb name, so version 1.0 comes from that name and the note tells what was
// wrong with the bytes.
TEST(PackageDescription, FallsBackToTheNameAndSaysWhy) {
    const PackageDescription broken = describePackage("hello_1.0_amd64.deb", "this is no package");
    EXPECT_EQ(broken.source, MetadataSource::FileName);
    EXPECT_EQ(broken.metadata, (PackageMetadata{.os = "linux", .packageName = "hello", .version = "1.0"}));
    EXPECT_NE(broken.note.find("not a Debian package"), std::string::npos) << broken.note;

    // Here the name is the expected source, so the note stays empty.
    const PackageDescription tarball = describePackage("hello-1.0.tar.gz", "\x1f\x8b");
    EXPECT_EQ(tarball.source, MetadataSource::FileName);
    EXPECT_EQ(tarball.metadata.packageName, "hello");
    EXPECT_EQ(tarball.note, "");

    const PackageDescription unknown = describePackage("notes.txt", "hello");
    EXPECT_EQ(unknown.source, MetadataSource::None);
    EXPECT_EQ(unknown.metadata, PackageMetadata{});
}

}  // namespace
}  // namespace stowbench::test
