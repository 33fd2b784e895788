// The server never reaches outside its root through a symbolic link, and a
// special file (a FIFO) in the repository cannot stall it.
#include "server_fixture.hpp"

#include <sys/stat.h>

#include <fstream>
#include <set>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Every path below `dir`, to show that nothing there changed.
std::set<std::string> tree(const fs::path& dir) {
    // A sorted set makes two snapshots comparable, since directory iteration has no fixed order.
    // It holds names relative to `dir`, not file contents.
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        paths.insert(entry.path().lexically_relative(dir).generic_string());
    }
    return paths;
}

TEST(StartUpCleanup, RefusesToStartWhenTheStateFolderIsALink) {
    for (const std::string link : {".stowbench", ".stowbench/incoming"}) {
        TemporaryFolder temp;
        const fs::path root = temp.path() / "repo";
        const fs::path outside = temp.path() / "outside";
        writeFile(outside / "precious", "keep me");
        writeFile(outside / "incoming" / "precious", "keep me too");
        fs::create_directories((root / link).parent_path());
        // Either link would lead a clean-up of .stowbench/incoming to outside/incoming: through a
        // linked .stowbench the path resolves to that folder, and the second link points there
        // directly. If it were emptied, its file would be missing from the second snapshot.
        fs::create_directory_symlink(link == ".stowbench" ? outside : outside / "incoming", root / link);
        const std::set<std::string> before = tree(outside);

        // Port 0 lets the system pick a free port, so a port already in use cannot pass for the
        // refusal.
        const CliResult result =
            runServerCli({"--root", root.string(), "--listen", "127.0.0.1:0"}, std::chrono::seconds(5));
        EXPECT_NE(result.exitCode, -1) << link << ": the server started anyway";
        EXPECT_NE(result.exitCode, 0) << link;
        EXPECT_NE(result.err.find(link), std::string::npos) << link << ": the message names the link: " << result.err;
        EXPECT_NE(result.err.find("symbolic link"), std::string::npos) << result.err;
        EXPECT_EQ(tree(outside), before) << link << ": nothing outside the root changed";
    }
}

class LinkedFolderTest : public ServerFixture {};

TEST_F(LinkedFolderTest, UploadsNeverWriteThroughALinkedFolder) {
    struct Case {
        const char* link;  // relative to the root; it points outside
        const char* os;
    };
    // Each case turns one folder on the way to the stored package into the link, from the outer
    // ones inward.
    const Case cases[] = {
        {"windows", "windows"},
        {"windows/tool", "windows"},
        {"windows/tool/1.0", "windows"},
        {"linux/debian", "linux"},
        {"linux/debian/12", "linux"},
        {"linux/debian/12/tool", "linux"},
        {"linux/debian/12/tool/1.0", "linux"},
    };
    for (const Case& c : cases) {
        const fs::path target = outside() / c.link;
        fs::create_directories(target);
        // Only the parents are made as real folders; the last part must not exist yet, or creating
        // the link would fail.
        fs::create_directories((root() / c.link).parent_path());
        fs::create_directory_symlink(target, root() / c.link);

        Upload u;
        u.os = c.os;
        const auto res = upload(u);
        ASSERT_TRUE(res) << c.link;
        EXPECT_TRUE(res->status == 409 || res->status == 400) << c.link << ": " << res->status << " " << res->body;
        const std::string error = json::parse(res->body).value("error", "");
        // The quotes are part of the search, so an error that names "windows/tool" does not pass
        // for the case "windows".
        EXPECT_NE(error.find('"' + std::string(c.link) + '"'), std::string::npos)
            << c.link << ": the error names the link: " << error;
        EXPECT_TRUE(fs::is_empty(target)) << c.link << ": nothing written through the link";
        EXPECT_TRUE(fs::is_empty(root() / ".stowbench/incoming")) << c.link;

        // This deletes the link itself, not its target. It has to go before the next case, which
        // may need the same path as a real folder: windows is the link in the first case and a
        // parent in the second.
        fs::remove(root() / c.link);
        fs::remove_all(outside());
    }
    EXPECT_EQ(getJson("/packages?os=&package=tool")["packages"].size(), 0u);

    // Without the links the same uploads are stored.
    EXPECT_EQ(upload(Upload{})->status, 201);
}

TEST_F(LinkedFolderTest, SyncReadsOnlyRegularFilesAndFollowsNoLink) {
    const std::string content = "package bytes\n";
    // A FIFO as a checksum file: opening it for reading would wait for a writer.
    writeFile(root() / "windows/fifo/1.0/f.msi", content);
    ASSERT_EQ(::mkfifo((root() / "windows/fifo/1.0/f.msi.checksum").c_str(), 0644), 0);
    // A checksum file that is a link to a matching one outside the root.
    writeFile(root() / "windows/linked/1.0/l.msi", content);
    // The checksum is right for the content, so a mismatch cannot be why this package is skipped;
    // the good package below has the same kind of checksum in a regular file.
    writeFile(outside() / "l.msi.checksum", sha256Hex(content) + "  l.msi\n");
    fs::create_symlink(outside() / "l.msi.checksum", root() / "windows/linked/1.0/l.msi.checksum");
    // And one package that is in order.
    writeFile(root() / "windows/good/1.0/good.msi", content);
    writeFile(root() / "windows/good/1.0/good.msi.checksum", sha256Hex(content) + "  good.msi\n");

    httplib::Client c = client();
    // A sync stuck on the FIFO gives no answer within ten seconds, and the empty result then fails
    // the test instead of hanging it.
    c.set_read_timeout(10);
    const auto res = c.Post("/packages/sync", {{"Origin", kOrigin}}, "", "");
    ASSERT_TRUE(res) << "the sync answered";
    ASSERT_EQ(res->status, 200) << res->body;
    const json report = json::parse(res->body);
    EXPECT_EQ(report["inserted_packages"], 1) << res->body;
    std::map<std::string, std::string> skipped;
    // Keyed by path, so the checks below do not depend on the order of the report.
    for (const json& entry : report["skipped"]) skipped[entry["path"]] = entry["reason"];
    for (const char* path : {"windows/fifo/1.0/f.msi", "windows/linked/1.0/l.msi"}) {
        // The path is looked up with contains first, because operator[] on the map would insert an
        // empty reason for a missing one.
        ASSERT_TRUE(skipped.contains(path)) << path << " is skipped with a reason: " << res->body;
        EXPECT_NE(skipped[path].find("checksum"), std::string::npos) << path << ": " << skipped[path];
    }
    EXPECT_EQ(getJson("/packages?os=windows&package=linked")["packages"].size(), 0u);
    EXPECT_EQ(getJson("/packages?os=windows&package=good")["packages"].size(), 1u);
}

}  // namespace
}  // namespace stowbench::test
