/*
 * Checks where describeFile takes its metadata from (the package's content, the file name or
 * neither) and that its note says why the file could not be read.
 */
#include "file_description.hpp"

#include "package_fixtures.hpp"
#include "temporary_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace stowbench::test {
namespace {

TEST(FileDescription, ReadsAPackageOnDiskAndSaysWhyNot) {
    const TemporaryFolder folder;
    const auto deb = buildDeb(folder.path(), {.name = "hello", .version = "1.0", .dataBytes = 512 * 1024});
    // The name claims version 9 and the content 1.0, so the version alone shows which source was
    // used.
    const PackageDescription read = describeFile(deb.string(), "hello_9_all.deb");
    EXPECT_EQ(read.source, MetadataSource::Package);
    EXPECT_EQ(read.metadata.version, "1.0");

    // The link leads to a readable package, so falling back to version 9 shows that the link
    // itself was refused.
    std::filesystem::create_symlink(deb, folder.path() / "link.deb");
    const PackageDescription linked = describeFile((folder.path() / "link.deb").string(), "hello_9_all.deb");
    EXPECT_EQ(linked.source, MetadataSource::FileName);
    EXPECT_EQ(linked.metadata.version, "9");
    EXPECT_NE(linked.note.find("cannot open the file"), std::string::npos) << linked.note;

    // "gone" fits no name pattern either, which leaves no source at all.
    const PackageDescription missing = describeFile((folder.path() / "gone").string(), "gone");
    EXPECT_EQ(missing.source, MetadataSource::None);
    EXPECT_NE(missing.note.find("No such file"), std::string::npos) << missing.note;
}

}  // namespace
}  // namespace stowbench::test
