// A crash at any moment of an upload must leave the folders and the index in
// agreement after the next start: every package file on disk has its record
// and its checksum file, and every record has its files.
#include "placement_intent.hpp"
#include "server_fixture.hpp"

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <thread>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;

// Gives the two views that must match after a restart, both as sets of paths relative to the root:
// what lies on disk and what the index claims. The sets make the comparison independent of listing
// order, and a mismatch in either direction shows up as a difference.
class CrashConsistencyTest : public ServerFixture {
protected:
    // Stored paths (relative to the root) of every file below the layout's
    // folders.
    [[nodiscard]] std::set<std::string> filesOnDisk() const {
        std::set<std::string> files;
        for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator(); ++it) {
            // The server's own folder holds no package files. Skipping the entry alone would not
            // be enough: without disable_recursion_pending the iterator would still descend into
            // it on the next step.
            if (it->path().filename() == ".stowbench") {
                it.disable_recursion_pending();
                continue;
            }
            // Made relative so that the strings have the same form as stored_path in the index.
            if (it->is_regular_file()) files.insert(fs::relative(it->path(), root()).string());
        }
        return files;
    }

    // Every file the index names for the test's package: the package and its
    // checksum file.
    [[nodiscard]] std::set<std::string> indexedFiles() {
        std::set<std::string> files;
        // The query is fixed to one package, so a test that uses this must upload only under the
        // name crash; a file of another package would appear on disk but not here.
        const nlohmann::json listed = getJson("/packages?os=linux&distro=debian&release=12&package=crash");
        for (const auto& record : listed["packages"]) {
            const std::string path = record["stored_path"].get<std::string>();
            files.insert(path);
            // The checksum file is derived from the package path, not read from the record, so
            // each record stands for exactly two files.
            files.insert(path + ".checksum");
        }
        return files;
    }
};

// Each round lets several clients upload without pause, kills the server after a random delay,
// starts it again and compares disk with index. Records pile up over the rounds, so later starts
// also check what earlier ones settled.
TEST_F(CrashConsistencyTest, KillsDuringUploadsLeaveDiskAndIndexInAgreement) {
    constexpr int kRounds = 40;
    constexpr int kClients = 3;
    // A fixed seed repeats the same series of delays in each run; where in an upload a kill lands
    // still depends on the machine.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> killAfterMs(5, 120);
    int uploadsStored = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<bool> stop = false;
        std::vector<std::thread> clients;
        const int port = server->port();
        for (int c = 0; c < kClients; ++c) {
            // The client number and port are captured by value: c changes and goes out of scope
            // while the threads run, and the port stays that of the server about to be killed.
            clients.emplace_back([&, c, port] {
                httplib::Client client("127.0.0.1", port);
                client.set_connection_timeout(2);
                client.set_read_timeout(5);
                for (int n = 0; !stop; ++n) {
                    Upload u;
                    u.package = "crash";
                    // Round, client and counter make each version unique, for example 2.1.5, so no
                    // upload collides with an earlier one or with another client's.
                    u.version = std::to_string(round) + "." + std::to_string(c) + "." + std::to_string(n);
                    u.content = std::string(32 << 10, static_cast<char>('a' + n % 26));
                    const auto res = client.Post("/packages/upload", {{"Origin", kOrigin}}, multipartBody(u),
                                                 "multipart/form-data; boundary=" + kBoundary);
                    if (!res) break;  // the server is gone
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(random)));
        // The kill comes before stop is set, so that it meets clients still sending. Setting the
        // flag first could let the uploads drain and leave nothing interrupted.
        server->killHard();
        stop = true;
        // All clients must be done before the restart, or one of them could add files between the
        // two listings compared below.
        for (std::thread& t : clients) t.join();

        start();
        const std::set<std::string> indexed = indexedFiles();
        EXPECT_EQ(filesOnDisk(), indexed) << "after the kill in round " << round;
        // A disagreement stays on disk and would be reported again in each later round.
        if (HasFailure()) break;
        // Two files per record. The value is assigned, not added, because the index already
        // contains the earlier rounds.
        uploadsStored = static_cast<int>(indexed.size() / 2);
    }
    std::ifstream log(errorLog());
    int tookBack = 0;
    for (std::string line; std::getline(log, line);) tookBack += line.find("took back") != std::string::npos;
    std::cout << uploadsStored << " uploads stored; " << tookBack << " interrupted uploads taken back at a start\n";
    // Without this the test could pass by comparing two empty sets in each round.
    EXPECT_GT(uploadsStored, 0) << "no upload ever completed: the kills came too early to test anything";
}

// The same for deletes: a record and its two files go together, whenever
// the kill comes.
TEST_F(CrashConsistencyTest, KillsDuringDeletesLeaveDiskAndIndexInAgreement) {
    constexpr int kRounds = 30;
    constexpr int kClients = 3;
    constexpr int kRecordsPerClient = 8;
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> killAfterMs(2, 60);
    // Atomic because the client threads of a round increment it at the same time.
    std::atomic<int> deletesAnswered = 0;
    for (int round = 0; round < kRounds; ++round) {
        // The 3 x 8 = 24 records are uploaded one after another before any delete starts, so the
        // kill interrupts deletes only.
        for (int c = 0; c < kClients; ++c) {
            for (int n = 0; n < kRecordsPerClient; ++n) {
                Upload u;
                u.package = "crash";
                u.version = std::to_string(round) + "." + std::to_string(c) + "." + std::to_string(n);
                u.content = std::string(1024, static_cast<char>('a' + n));
                const auto res = upload(u);
                ASSERT_TRUE(res);
                ASSERT_EQ(res->status, 201) << res->body;
            }
        }
        std::vector<std::thread> clients;
        const int port = server->port();
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c, port] {
                httplib::Client client("127.0.0.1", port);
                client.set_connection_timeout(2);
                client.set_read_timeout(5);
                for (int n = 0; n < kRecordsPerClient; ++n) {
                    // Rebuilds the version used in the upload loop, which gives each client its
                    // own eight records; no two threads delete the same one.
                    const std::string version =
                        std::to_string(round) + "." + std::to_string(c) + "." + std::to_string(n);
                    const auto res =
                        client.Delete("/packages?os=linux&distro=debian&release=12&package=crash&version=" + version +
                                          "&filename=tool.deb",
                                      {{"Origin", kOrigin}});
                    if (!res) break;  // the server is gone
                    // Counts answers, not removals: a delete cut off before its answer may still
                    // be finished at the next start.
                    if (res->status == 200) ++deletesAnswered;
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(random)));
        server->killHard();
        // No stop flag is needed, since a client ends after its eight deletes or at the first
        // request that gets no answer.
        for (std::thread& t : clients) t.join();

        start();
        const std::set<std::string> indexed = indexedFiles();
        EXPECT_EQ(filesOnDisk(), indexed) << "after the kill in round " << round;
        // Agreement alone would not show a leftover intent, because filesOnDisk skips this folder.
        EXPECT_TRUE(fs::is_empty(root() / ".stowbench/placing")) << "every intent is settled at the start";
        if (HasFailure()) break;
    }
    std::ifstream log(errorLog());
    int finished = 0;
    for (std::string line; std::getline(log, line);) finished += line.find("finished removing") != std::string::npos;
    std::cout << deletesAnswered << " deletes answered; " << finished << " interrupted deletes finished at a start\n";
    EXPECT_GT(deletesAnswered, 0) << "no delete ever completed: the kills came too early to test anything";
}

// What a start does with the intents a crash left, one case each: the files
// of an indexed upload stay, those of an unindexed one go, and a file that
// is not the one the intent names (same name, another file) is never touched.
TEST_F(CrashConsistencyTest, AStartSettlesLeftIntentsTouchingOnlyTheUploadsOwnFiles) {
    const auto versionFolder = [this](const std::string& version) { return root() / "linux/debian/12/tool" / version; };
    // Device and inode together identify a file whatever its name, which is what lets a start tell
    // an upload's file from another one at the same path.
    const auto fileId = [](const fs::path& file) {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
        return FileId{info.st_dev, info.st_ino};
    };
    // Reads the identities from the files as they are now, so the files must exist before it is
    // called.
    const auto intentFor = [&](const std::string& version, bool sameFiles) {
        PlacementIntent intent;
        intent.record = {.os = "linux",
                         .distro = "debian",
                         .release = "12",
                         .package = "tool",
                         .version = version,
                         .filename = "tool.deb",
                         .checksumFilename = "tool.deb.checksum",
                         .sha256 = {},
                         .size = 0,
                         .addedAt = {}};
        intent.packageFile = fileId(versionFolder(version) / "tool.deb");
        intent.checksumFile = fileId(versionFolder(version) / "tool.deb.checksum");
        // A raised inode number stands for an intent whose files were since replaced: the paths
        // still match but the identities do not.
        if (!sameFiles) {
            ++intent.packageFile.inode;
            ++intent.checksumFile.inode;
        }
        return formatPlacementIntent(intent);
    };
    // Puts down a package and its matching checksum file without the server, so no record exists.
    // Each temporary stream closes at the end of its statement, which writes the bytes out.
    const auto placeByHand = [&](const std::string& version) {
        fs::create_directories(versionFolder(version));
        std::ofstream(versionFolder(version) / "tool.deb") << "package bytes\n";
        std::ofstream(versionFolder(version) / "tool.deb.checksum") << sha256Hex("package bytes\n") << "  tool.deb\n";
    };
    Upload indexed;
    // The default upload is version 1.0 of tool, the one case here with a record in the index.
    ASSERT_EQ(upload(indexed)->status, 201);
    placeByHand("2.0");  // an administrator's files, not indexed yet
    placeByHand("3.0");  // an upload's files, cut off before the index
    // The running server is let go before the intents are written, so that the next start is what
    // finds them.
    server.reset();
    const fs::path placing = root() / ".stowbench/placing";
    // One file for each outcome: a is indexed and stays, b names other files and leaves them
    // alone, c is unindexed and its files are removed. d has unreadable content and e has the name
    // of an unfinished write; both must disappear without touching any package.
    const std::pair<const char*, std::string> intents[] = {
        {"a.intent", intentFor("1.0", true)},        {"b.intent", intentFor("2.0", false)},
        {"c.intent", intentFor("3.0", true)},        {"d.intent", "not an intent\n"},
        {"e.intent.tmp", "stowbench placement 1\n"},
    };
    for (const auto& [name, text] : intents) std::ofstream(placing / name) << text;
    fs::create_symlink(outside() / "elsewhere.intent", placing / "f.intent");  // no file of ours: never read

    start();
    EXPECT_TRUE(fs::exists(versionFolder("1.0") / "tool.deb"));
    EXPECT_TRUE(fs::exists(versionFolder("2.0") / "tool.deb")) << "another file of the same name stays";
    EXPECT_TRUE(fs::exists(versionFolder("2.0") / "tool.deb.checksum"));
    EXPECT_FALSE(fs::exists(versionFolder("3.0") / "tool.deb"));
    EXPECT_FALSE(fs::exists(versionFolder("3.0") / "tool.deb.checksum"));
    EXPECT_TRUE(fs::is_empty(placing)) << "every intent is settled once";
    const nlohmann::json listed = getJson("/packages?os=linux&distro=debian&release=12&package=tool");
    // Version 2.0 keeps its files but gains no record: settling intents does not index what it
    // finds.
    ASSERT_EQ(listed["packages"].size(), 1u);
    EXPECT_EQ(listed["packages"][0]["version"], "1.0");
    std::ifstream log(errorLog());
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // An unreadable intent is dropped but not silently: the log gives its name and the reason.
    EXPECT_NE(logText.find("d.intent (not a placement record)"), std::string::npos) << logText;
}

}  // namespace
}  // namespace stowbench::test
