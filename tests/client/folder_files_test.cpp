/*
 * Checks how expandChosenPaths turns the paths a user chose into a list of files to take and a
 * list of skipped paths with reasons. Each test lays out a real folder tree with links in it,
 * expands it and compares both lists in order. The tests differ in how a link named by the user is
 * treated; a link found inside a folder is skipped in both modes.
 */
#include "folder_files.hpp"

#include "temporary_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;

// The parent folder must exist already, since a stream creates none. The temporary stream closes
// at the end of the statement, so the byte is on disk before the next step.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(FolderFiles, AFolderGivesItsRegularFilesAndSaysWhatItSkipped) {
    const TemporaryFolder temporary;
    const fs::path release = temporary.path() / "release";
    fs::create_directories(release / "debian/bookworm");
    fs::create_directories(temporary.path() / "elsewhere");
    // Created before a.zip on purpose, so that the sorted result can't be mere creation order.
    touch(release / "b.tar.gz");
    touch(release / "a.zip");
    touch(release / "debian/bookworm/hello_1.0_amd64.deb");
    // Lies outside the chosen folder and is reachable only through the two links below, so
    // following either would add it to the files.
    touch(temporary.path() / "elsewhere/secret");
    fs::create_symlink(temporary.path() / "elsewhere/secret", release / "link-to-file");
    fs::create_directory_symlink(temporary.path() / "elsewhere", release / "link-to-folder");
    // Opening a pipe for reading blocks until a writer appears, so the expansion has to recognise
    // it by type. The later count of skipped paths relies on it existing.
    ASSERT_EQ(::mkfifo((release / "pipe").c_str(), 0600), 0);
    touch(temporary.path() / "single.rpm");

    const FolderFiles expanded = expandChosenPaths(
        {release.string(), (temporary.path() / "single.rpm").string(), (temporary.path() / "missing").string()});

    // Files within the folder come sorted by path, and the chosen paths keep the order they were
    // given in, so single.rpm follows the whole of release.
    EXPECT_EQ(expanded.files, (std::vector<std::string>{(release / "a.zip").string(), (release / "b.tar.gz").string(),
                                                        (release / "debian/bookworm/hello_1.0_amd64.deb").string(),
                                                        (temporary.path() / "single.rpm").string()}));
    // Stops the test here if the count is off, because the lines below index into the list. Three
    // entries come from inside release and the fourth is the missing path.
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

// A link the user names is followed (to a file or a folder) when asked;
// links met inside a folder are still skipped, and in the default mode a
// named link is skipped like any other.
TEST(FolderFiles, ANamedLinkIsFollowedOnlyWhenAskedAndLinksInsideStaySkipped) {
    const TemporaryFolder temporary;
    const fs::path store = temporary.path() / "store";
    fs::create_directories(store / "builds");
    touch(store / "tool-1.0.zip");
    touch(store / "builds/a.zip");
    // Its target is readable, so being skipped in Follow mode can only come from its place inside
    // a folder.
    fs::create_symlink(store / "tool-1.0.zip", store / "builds/inner-link");
    const fs::path fileLink = temporary.path() / "latest.zip";
    const fs::path folderLink = temporary.path() / "builds";
    const fs::path dangling = temporary.path() / "dangling";
    fs::create_symlink(store / "tool-1.0.zip", fileLink);
    fs::create_directory_symlink(store / "builds", folderLink);
    fs::create_symlink(temporary.path() / "nowhere", dangling);
    const std::vector<std::string> named = {fileLink.string(), folderLink.string(), dangling.string()};

    const FolderFiles followed = expandChosenPaths(named, NamedLinks::Follow);
    // Paths are reported through the link as the user named it, not as the place under store that
    // it resolves to.
    EXPECT_EQ(followed.files, (std::vector<std::string>{fileLink.string(), (folderLink / "a.zip").string()}));
    ASSERT_EQ(followed.skipped.size(), 2u);
    EXPECT_EQ(followed.skipped[0].path, (folderLink / "inner-link").string());
    EXPECT_EQ(followed.skipped[0].reason, "symbolic link, not followed");
    EXPECT_EQ(followed.skipped[1].path, dangling.string());
    EXPECT_NE(followed.skipped[1].reason.find("symbolic link to nothing readable"), std::string::npos)
        << followed.skipped[1].reason;

    // Three skipped entries for three named links also show that the linked folder was not
    // entered: otherwise inner-link would make a fourth.
    const FolderFiles kept = expandChosenPaths(named);
    EXPECT_TRUE(kept.files.empty());
    ASSERT_EQ(kept.skipped.size(), 3u);
    for (const SkippedPath& skipped : kept.skipped) EXPECT_EQ(skipped.reason, "symbolic link, not followed");
}

}  // namespace
}  // namespace stowbench::test
