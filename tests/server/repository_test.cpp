/*
 * Tests the repository below the HTTP layer, on real folders and a real SQLite index in a
 * temporary folder. An upload is staged, written, finished and then committed with its record and
 * checksum text; afterwards the tests compare the files on disk with what the repository lists.
 * Files may also be placed by hand, and then a sync has to find them. Most tests share a fixture
 * that opens the repository for them, while the RepositoryStart tests open it themselves because
 * they prepare the folder first or open it twice.
 */
#include "repository.hpp"

#include "default_repository.hpp"
#include "service_error.hpp"
#include "sha256.hpp"
#include "sqlite_index_file.hpp"
#include "temporary_folder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of its statement, so the content is in the file
// before the next call reads it. Binary mode keeps the bytes as given, which the digests depend
// on.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened gives an empty string and no error, so a missing file shows as a
// difference from the expected text.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string sha256Hex(const std::string& content) {
    Sha256 hash;
    hash.update(content);
    return hash.finishHex();
}

// What SQLite's own check finds in the index file: "ok" when it is sound.
std::string sqliteIntegrity(const fs::path& file) {
    sqlite3* db = nullptr;
    std::string findings;
    // Opened read-only, so the check cannot create a missing file or change the one it inspects.
    // If opening fails, the findings stay empty, which is not "ok" either.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, "PRAGMA integrity_check",
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) += values[0];
                // Zero tells SQLite to go on to the next row; each further finding is appended to
                // the same string.
                return 0;
            },
            &findings, nullptr);
    }
    // Called after a failed open too, because SQLite usually hands out a handle even then, and
    // closing a null one does nothing.
    sqlite3_close_v2(db);
    return findings;
}

// The line format of sha256sum: the hex digest, two spaces, the file name and a line end.
std::string checksumText(const std::string& content, const std::string& name) {
    return sha256Hex(content) + "  " + name + "\n";
}

// Digest and size describe the text "content", which is 7 bytes long and the default that commit()
// writes. They do not follow when a test commits other bytes.
PackageRecord record(std::string os, std::string distro, std::string release, std::string package, std::string version,
                     std::string filename = "pkg.bin") {
    PackageRecord r;
    r.os = std::move(os);
    r.distro = std::move(distro);
    r.release = std::move(release);
    r.package = std::move(package);
    r.version = std::move(version);
    r.filename = std::move(filename);
    r.checksumFilename = r.filename + ".checksum";
    r.sha256 = sha256Hex("content");
    r.size = 7;
    r.addedAt = "2026-01-01T00:00:00Z";
    return r;
}

// GoogleTest makes a new fixture object for each test, so each one starts with a folder and an
// index of its own.
class RepositoryTest : public ::testing::Test {
protected:
    // Stages the package as an upload does, then commits it with its checksum file.
    void commit(const PackageRecord& r, const std::string& content = "content") {
        // The order matters: all bytes are written and the upload is finished before the commit.
        // The staged upload ends with this function, also when the commit throws.
        const std::unique_ptr<StagedUpload> staged = repo.stageUpload();
        staged->write(content);
        staged->finish();
        repo.commitUpload(r, *staged, checksumText(content, r.filename));
    }

    // canonical resolves links in the path of the temporary folder and throws if the path does not
    // exist, so the repository must have been opened before.
    [[nodiscard]] fs::path root() const { return fs::canonical(temp.path() / "root"); }
    [[nodiscard]] fs::path incoming() const { return root() / ".stowbench" / "incoming"; }

    // Keeps the order in which the repository lists the records, so tests can check that too.
    std::vector<std::string> listedPaths(const RecordFilter& filter) {
        std::vector<std::string> paths;
        for (const PackageRecord& r : repo.list(filter)) paths.push_back(storedPath(r));
        return paths;
    }

    // Declared before the repository because members are built in this order and destroyed in
    // reverse: the folder is there when the repository opens and outlives it.
    TemporaryFolder temp;
    const std::unique_ptr<Repository> opened = openDefaultRepository(temp.path() / "root");
    Repository& repo = *opened;
};

// One record of each layout: linux has distro and release folders, while windows goes straight
// from the os to the package.
TEST_F(RepositoryTest, CommitPlacesBothFilesInTheLayoutAndIndexesTheRecord) {
    commit(record("linux", "debian", "12", "tool", "1.0", "tool.deb"));
    commit(record("windows", "", "", "tool", "1.0", "tool.msi"));
    const fs::path linuxDir = root() / "linux/debian/12/tool/1.0";
    EXPECT_EQ(readFile(linuxDir / "tool.deb"), "content");
    EXPECT_EQ(readFile(linuxDir / "tool.deb.checksum"), checksumText("content", "tool.deb"));
    EXPECT_TRUE(fs::exists(root() / "windows/tool/1.0/tool.msi.checksum"));
    EXPECT_TRUE(fs::is_empty(incoming())) << "the staged files were moved, not copied";
    EXPECT_EQ(listedPaths({.package = "tool"}),
              (std::vector<std::string>{"linux/debian/12/tool/1.0/tool.deb", "windows/tool/1.0/tool.msi"}));
}

// The second commit brings other bytes for the same identity, so the stored content shows whether
// the first file was touched.
TEST_F(RepositoryTest, DuplicateRecordIsAConflictAndLeavesTheStoredFileAlone) {
    const PackageRecord r = record("windows", "", "", "tool", "1.0");
    commit(r, "content");
    try {
        commit(r, "other content");
        // Reached only when the commit did not throw; without it the test would pass if no
        // conflict was reported.
        FAIL() << "a second commit of the same record succeeded";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.status(), 409);
    }
    EXPECT_EQ(readFile(root() / "windows/tool/1.0/pkg.bin"), "content");
    EXPECT_EQ(repo.list({}).size(), 1u);
}

TEST_F(RepositoryTest, NeverOverwritesAFileThatIsNotIndexed) {
    // A package file named like the checksum file of another one.
    commit(record("windows", "", "", "tool", "1.0", "a"));
    // As a record this one is new, since its filename differs from "a". Its package file, however,
    // would land on the checksum file that the first commit wrote, so the refusal must come from
    // what is on disk and not from the index.
    const PackageRecord clash = record("windows", "", "", "tool", "1.0", "a.checksum");
    const std::string before = readFile(root() / "windows/tool/1.0/a.checksum");
    try {
        commit(clash);
        FAIL() << "commit overwrote an existing file";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.status(), 409);
    }
    EXPECT_EQ(readFile(root() / "windows/tool/1.0/a.checksum"), before);
    EXPECT_EQ(repo.list({}).size(), 1u) << "the refused record was rolled back";
}

TEST_F(RepositoryTest, ListsNewestVersionFirst) {
    for (const char* version : {"1.9", "1.10", "1.0~rc1", "1.0", "2.0"})
        commit(record("windows", "", "", "tool", version));
    // Has the highest version of all, so it would lead the list if the package filter did not
    // hold.
    commit(record("windows", "", "", "other", "9.9"));
    std::vector<std::string> versions;
    for (const PackageRecord& r : repo.list({.os = "windows", .package = "tool"})) versions.push_back(r.version);
    // Numbers are compared as numbers, which puts 1.10 above 1.9, and a tilde sorts below the
    // plain version, so 1.0~rc1 comes after 1.0.
    EXPECT_EQ(versions, (std::vector<std::string>{"2.0", "1.10", "1.9", "1.0", "1.0~rc1"}));
}

// An index written before records carried their version's sort key: opening
// it adds the keys, and its pages come in the version order.
TEST(RepositoryStart, PagesAnIndexWrittenBeforeVersionKeysInVersionOrder) {
    const TemporaryFolder temp;
    const fs::path root = temp.path() / "root";
    // SQLite creates a missing database file but not the folders above it.
    fs::create_directories(sqliteIndexFile(root).parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(sqliteIndexFile(root).c_str(), &db), SQLITE_OK);
    std::string sql =
        "CREATE TABLE packages (id INTEGER PRIMARY KEY, os TEXT NOT NULL, distro TEXT NOT NULL,"
        " release TEXT NOT NULL, package TEXT NOT NULL, version TEXT NOT NULL, filename TEXT NOT NULL,"
        " checksum_filename TEXT NOT NULL, sha256 TEXT NOT NULL, size INTEGER NOT NULL, added_at TEXT NOT NULL);";
    for (const char* version : {"1.9", "1.10", "1.0~rc1", "1.0", "2.0", "1.0.1"}) {
        sql += std::string("INSERT INTO packages VALUES (NULL, 'windows', '', '', 'tool', '") + version +
               "', 'pkg.bin', 'pkg.bin.checksum', '', 7, '2026-01-01T00:00:00Z');";
    }
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // The handwritten index is closed before the repository opens the same file.
    sqlite3_close_v2(db);

    const std::unique_ptr<Repository> repo = openDefaultRepository(root);
    std::vector<std::string> versions;
    std::optional<PackageRecord> after;
    // Two rounds are enough, 4 records and then 2. The bound only stops the test if `more` stayed
    // true.
    for (int page = 0; page < 10; ++page) {
        const RecordPage found = repo->listPage({.package = "tool"}, RecordSort::Version, 4, after);
        // The total is that of the whole list on both pages, not what is left after `after`.
        EXPECT_EQ(found.total, 6u);
        for (const PackageRecord& r : found.records) versions.push_back(r.version);
        if (!found.more) break;
        // The last record of a page marks where the next one begins. It comes back as a whole
        // record, so the next page is found without an offset.
        after = found.records.back();
    }
    EXPECT_EQ(versions, (std::vector<std::string>{"2.0", "1.10", "1.9", "1.0.1", "1.0", "1.0~rc1"}));
}

// Each list is narrowed only by choices that stand before it in the order os, distro, release,
// package. With linux and debian chosen, the releases are 11 and 12 because 22.04 belongs to
// ubuntu, yet ubuntu itself stays on offer.
TEST_F(RepositoryTest, FilterOptionsNarrowDownTheCascade) {
    commit(record("linux", "debian", "12", "curl", "8"));
    commit(record("linux", "debian", "11", "wget", "1"));
    commit(record("linux", "ubuntu", "22.04", "zsh", "5"));
    commit(record("windows", "", "", "putty", "0.8"));
    using V = std::vector<std::string>;
    // The four lists are the options expected for the filter, and `why` is printed when one of
    // them differs.
    struct Case {
        RecordFilter filter;
        V os, distro, release, package;
        const char* why;
    };
    const Case cases[] = {
        {{},
         {"linux", "windows"},
         {"debian", "ubuntu"},
         {"11", "12", "22.04"},
         {"curl", "putty", "wget", "zsh"},
         "nothing chosen: everything"},
        {{.os = "linux"},
         {"linux", "windows"},
         {"debian", "ubuntu"},
         {"11", "12", "22.04"},
         {"curl", "wget", "zsh"},
         "the os list is never narrowed, so another os stays choosable"},
        {{.os = "linux", .distro = "debian"},
         {"linux", "windows"},
         {"debian", "ubuntu"},
         {"11", "12"},
         {"curl", "wget"},
         "a distro narrows releases and packages, not distros"},
        {{.os = "linux", .distro = "debian", .release = "12"},
         {"linux", "windows"},
         {"debian", "ubuntu"},
         {"11", "12"},
         {"curl"},
         "a release narrows packages"},
        {{.os = "windows", .distro = "debian", .release = "12"},
         {"linux", "windows"},
         {},
         {},
         {"putty"},
         "a distro left over from linux does not hide windows packages"},
        {{.distro = "debian"},
         {"linux", "windows"},
         {"debian", "ubuntu"},
         {"11", "12", "22.04"},
         {"curl", "putty", "wget", "zsh"},
         "distro without linux chosen narrows nothing"},
    };
    for (const Case& c : cases) {
        const FilterOptions options = repo.filterOptions(c.filter);
        EXPECT_EQ(options.osOptions, c.os) << c.why;
        EXPECT_EQ(options.distroOptions, c.distro) << c.why;
        EXPECT_EQ(options.releaseOptions, c.release) << c.why;
        EXPECT_EQ(options.packageOptions, c.package) << c.why;
    }
}

// Places two sound packages and one example of each reason to skip a file, then syncs three times:
// to index them, to show that a repeat adds nothing, and to drop a record whose file has gone.
TEST_F(RepositoryTest, SyncIndexesVerifiedFilesAndReportsTheRest) {
    const fs::path root = this->root();
    const auto place = [&](const std::string& dir, const std::string& name, const std::string& content,
                           const std::string& checksum) {
        writeFile(root / dir / name, content);
        // An empty checksum text means that no checksum file is written at all.
        if (!checksum.empty()) writeFile(root / dir / (name + ".checksum"), checksum);
    };
    place("linux/debian/12/good/1.0", "good.deb", "good", checksumText("good", "good.deb"));
    place("windows/good/2.0", "good.msi", "w", checksumText("w", "good.msi"));
    // The checksum is that of other bytes here. In the next case the digest is right but the line
    // names another file.
    place("windows/bad/1.0", "bad.msi", "tampered", checksumText("original", "bad.msi"));
    place("windows/named/1.0", "named.msi", "x", checksumText("x", "other.msi"));
    place("windows/lonely/1.0", "lonely.msi", "x", "");
    // The version folder is missing, so neither the package nor its checksum file has a place in
    // the layout, and both are reported.
    place("windows/shallow", "stray.msi", "x", checksumText("x", "stray.msi"));
    fs::create_symlink(root / "linux/debian/12/good/1.0/good.deb", root / "windows/good/2.0/link.msi");

    const SyncReport first = repo.sync();
    // Counts only the two files that were verified; the skipped ones are reported apart.
    EXPECT_EQ(first.scanned, 2u);
    EXPECT_EQ(first.inserted, 2u);
    std::map<std::string, std::string> skipped;
    for (const SkippedEntry& entry : first.skipped) skipped[entry.path] = entry.reason;
    // Six entries: the bad, the misnamed and the lonely package, the link, and two for the stray
    // file and its checksum.
    EXPECT_EQ(skipped.size(), 6u);
    // A path that was not reported gives an empty reason here, in which nothing is found, so the
    // check fails without a crash.
    EXPECT_NE(skipped["windows/bad/1.0/bad.msi"].find("does not match"), std::string::npos);
    EXPECT_NE(skipped["windows/named/1.0/named.msi"].find("another file"), std::string::npos);
    EXPECT_NE(skipped["windows/lonely/1.0/lonely.msi"].find("no lonely.msi.checksum"), std::string::npos);
    EXPECT_NE(skipped["windows/shallow/stray.msi"].find("outside the package layout"), std::string::npos);
    EXPECT_NE(skipped["windows/shallow/stray.msi.checksum"].find("outside the package layout"), std::string::npos);
    EXPECT_NE(skipped["windows/good/2.0/link.msi"].find("symbolic link"), std::string::npos);

    const auto listed = repo.list({.os = "linux", .distro = "debian", .release = "12", .package = "good"});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].sha256, sha256Hex("good"));
    EXPECT_EQ(listed[0].size, 4u);

    const SyncReport second = repo.sync();
    EXPECT_EQ(second.scanned, 2u);
    EXPECT_EQ(second.inserted, 0u) << "already indexed";

    // Only the package file goes and its checksum file stays, so the record must be dropped on the
    // package's absence alone.
    fs::remove(root / "windows/good/2.0/good.msi");
    const SyncReport third = repo.sync();
    EXPECT_EQ(third.removedMissing, std::vector<std::string>{"windows/good/2.0/good.msi"});
    EXPECT_TRUE(repo.list({.os = "windows", .package = "good"}).empty()) << "a vanished file is not listed as present";
}

TEST(RepositoryStart, RemovesLeftoversOfInterruptedUploadsAndKeepsRecords) {
    TemporaryFolder temp;
    const fs::path root = temp.path() / "root";
    const fs::path incoming = root / ".stowbench" / "incoming";
    {
        const std::unique_ptr<Repository> repo = openDefaultRepository(root);
        // Written while the repository is already open, so it is the second opening that has to
        // clear it away. The finished upload beside it must survive that.
        writeFile(incoming / "dead.part", "half an upload");
        const PackageRecord r = record("windows", "", "", "tool", "1.0");
        const std::unique_ptr<StagedUpload> staged = repo->stageUpload();
        staged->write("content");
        staged->finish();
        repo->commitUpload(r, *staged, checksumText("content", r.filename));
    }
    // The first repository was closed at the end of the block above, so this is a true restart on
    // the same folder.
    const std::unique_ptr<Repository> reopened = openDefaultRepository(root);
    EXPECT_TRUE(fs::is_empty(incoming));
    EXPECT_EQ(reopened->list({}).size(), 1u);
    EXPECT_EQ(sqliteIntegrity(sqliteIndexFile(root)), "ok");
}

}  // namespace
}  // namespace stowbench::test
