#include "folder_files.hpp"

#include "temporary_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(FolderFiles, AFolderGivesItsRegularFilesAndSaysWhatItSkipped) {
    const TemporaryFolder temporary;
    const fs::path release = temporary.path() / "release";
    fs::create_directories(release / "debian/bookworm");
    fs::create_directories(temporary.path() / "elsewhere");
    touch(release / "b.tar.gz");
    touch(release / "a.zip");
    touch(release / "debian/bookworm/hello_1.0_amd64.deb");
    touch(temporary.path() / "elsewhere/secret");
    fs::create_symlink(temporary.path() / "elsewhere/secret", release / "link-to-file");
    fs::create_directory_symlink(temporary.path() / "elsewhere", release / "link-to-folder");
    ASSERT_EQ(::mkfifo((release / "pipe").c_str(), 0600), 0);
    touch(temporary.path() / "single.rpm");

    const FolderFiles expanded = expandChosenPaths(
        {release.string(), (temporary.path() / "single.rpm").string(), (temporary.path() / "missing").string()});

    EXPECT_EQ(expanded.files, (std::vector<std::string>{(release / "a.zip").string(), (release / "b.tar.gz").string(),
                                                        (release / "debian/bookworm/hello_1.0_amd64.deb").string(),
                                                        (temporary.path() / "single.rpm").string()}));
    ASSERT_EQ(expanded.skipped.size(), 4u);
    EXPECT_EQ(expanded.skipped[0].path, (release / "link-to-file").string());
    EXPECT_EQ(expanded.skipped[0].reason, "symbolic link, not followed");
    EXPECT_EQ(expanded.skipped[1].path, (release / "link-to-folder").string());
    EXPECT_EQ(expanded.skipped[1].reason, "symbolic link, not followed");
    EXPECT_EQ(expanded.skipped[2].path, (release / "pipe").string());
    EXPECT_EQ(expanded.skipped[2].reason, "not a regular file");
    EXPECT_EQ(expanded.skipped[3].path, (temporary.path() / "missing").string());
    EXPECT_NE(expanded.skipped[3].reason.find("cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace stowbench::test
