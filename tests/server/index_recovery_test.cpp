// A damaged index is found at start, and --rebuild-index recovers every
// stored package from the folders.
#include "server_fixture.hpp"

#include <fstream>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;

// Overwrites `length` bytes of the file at `offset`.
void scribble(const fs::path& file, std::streamoff offset, std::size_t length) {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(offset);
    out << std::string(length, '\x5a');
}

class IndexRecoveryTest : public ServerFixture {};

TEST_F(IndexRecoveryTest, DamagedIndexStopsTheStartAndARebuildRecoversEveryPackage) {
    struct Damage {
        const char* what;
        std::streamoff offset;
        std::size_t length;
    };
    // SQLite's header, and the pages after the first (which holds the schema).
    const Damage damages[] = {{"header", 0, 100}, {"table pages", 4096, 16 * 4096}};
    for (const Damage& damage : damages) {
        Upload linux;
        Upload windows;
        windows.os = "windows";
        windows.filename = "tool.msi";
        for (const Upload& u : {linux, windows}) {
            const auto res = upload(u);
            ASSERT_TRUE(res);
            ASSERT_TRUE(res->status == 201 || res->status == 409) << res->body;
        }
        server.reset();  // a clean stop leaves the whole index in the main file
        const fs::path index = root() / ".stowbench/index.sqlite3";
        scribble(index, damage.offset, damage.length);

        const CliResult refused =
            runServerCli({"--root", root().string(), "--listen", "127.0.0.1:0"}, std::chrono::seconds(10));
        EXPECT_NE(refused.exitCode, -1) << damage.what << ": the server started on a damaged index";
        EXPECT_NE(refused.exitCode, 0) << damage.what;
        EXPECT_NE(refused.err.find("--rebuild-index"), std::string::npos)
            << damage.what << ": the message says what to do: " << refused.err;

        start({"--rebuild-index"});
        EXPECT_EQ(getJson("/packages?os=&package=tool")["packages"].size(), 2u) << damage.what;
        bool keptAside = false;
        for (const auto& entry : fs::directory_iterator(root() / ".stowbench")) {
            const std::string name = entry.path().filename().string();
            keptAside = keptAside || (name.starts_with("index.sqlite3.") && !name.ends_with("-wal") &&
                                      !name.ends_with("-shm") && name != "index.sqlite3");
        }
        EXPECT_TRUE(keptAside) << damage.what << ": the damaged index is kept for inspection";

        // The rebuilt index serves the next start as any other.
        start();
        EXPECT_EQ(getJson("/packages?os=&package=tool")["packages"].size(), 2u) << damage.what;
    }
}

}  // namespace
}  // namespace stowbench::test
