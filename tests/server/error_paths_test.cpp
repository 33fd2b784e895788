// Error answers name paths relative to the repository root; the full path
// appears only in the server's own log.
#include "server_fixture.hpp"

#include <fstream>
#include <sstream>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A missing or unreadable file gives an empty string, not an exception, so a log that was never
// written fails the search in expectRelative.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ErrorPathsTest : public ServerFixture {
protected:
    void expectRelative(const std::string& body, const std::string& relative, const std::string& osText) {
        // canonical resolves links and needs the folder to exist, so a test may remove things
        // below the root but not the root itself.
        const std::string absolute = fs::canonical(root()).string();
        EXPECT_EQ(body.find(absolute), std::string::npos) << "no absolute path in the answer: " << body;
        EXPECT_NE(body.find(relative), std::string::npos) << "the answer names " << relative << ": " << body;
        EXPECT_NE(body.find(osText), std::string::npos) << "OS error text kept: " << body;
        // The log is read whole, earlier entries included, so each call in a test needs a relative
        // path of its own to prove anything about the latest answer.
        EXPECT_NE(readFile(errorLog()).find(absolute + "/" + relative), std::string::npos)
            << "the log has the full path: " << readFile(errorLog());
    }
};

TEST_F(ErrorPathsTest, DiskErrorsOfUploadsNameRelativePaths) {
    // A file where the package's folder must go.
    std::ofstream(root() / "windows") << "in the way";
    Upload u;
    u.os = "windows";
    const auto blocked = upload(u);
    ASSERT_TRUE(blocked);
    EXPECT_GE(blocked->status, 400) << blocked->body;
    expectRelative(blocked->body, "windows", "Not a directory");

    // The folder for uploads in progress has gone.
    fs::remove(root() / "windows");
    fs::remove_all(root() / ".stowbench/incoming");
    // The same upload goes out again; with the blocking file removed, the missing folder is what
    // makes it fail.
    const auto gone = upload(u);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 500) << gone->body;
    expectRelative(gone->body, ".stowbench/incoming", "No such file or directory");
}

TEST_F(ErrorPathsTest, SyncReasonsNameRelativePaths) {
    const fs::path folder = root() / "windows/big/1.0";
    fs::create_directories(folder);
    std::ofstream(folder / "big.msi") << "bytes";
    // 5000 letters cannot be a SHA-256 in hex, which has 64 digits, so the package has to land in
    // skipped. Each temporary stream closes at the end of its statement, so the bytes are written
    // before the sync starts.
    std::ofstream(folder / "big.msi.checksum") << std::string(5000, 'a');
    const auto res = sync();
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const json report = json::parse(res->body);
    // This has to be an ASSERT, since element 0 is read below.
    ASSERT_EQ(report["skipped"].size(), 1u) << res->body;
    EXPECT_EQ(res->body.find(fs::canonical(root()).string()), std::string::npos) << res->body;
    EXPECT_EQ(report["skipped"][0]["path"], "windows/big/1.0/big.msi");
}

}  // namespace
}  // namespace stowbench::test
