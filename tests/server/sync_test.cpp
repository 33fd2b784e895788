// Syncs over HTTP against the real server: a sync reads only what is new or
// changed since it was indexed, runs once however many ask at a time, and
// leaves the quick requests to be answered while it walks.
#include "server_process.hpp"
#include "temporary_folder.hpp"
#include "upload_form.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override { server = std::make_unique<ServerProcess>(root()); }

    [[nodiscard]] fs::path root() const { return temp.path() / "repo"; }

    [[nodiscard]] httplib::Client client() const {
        httplib::Client c("127.0.0.1", server->port());
        c.set_read_timeout(120);
        return c;
    }

    [[nodiscard]] json sync() const {
        const auto res = client().Post("/packages/sync", {{"Origin", kOrigin}}, "", "");
        EXPECT_TRUE(res);
        if (!res) return {};
        EXPECT_EQ(res->status, 200) << res->body;
        return json::parse(res->body);
    }

    // A package put into the layout by hand, with its checksum file.
    void copyIn(const std::string& package, const std::string& content) const {
        const fs::path folder = root() / "windows" / package / "1.0";
        fs::create_directories(folder);
        std::ofstream(folder / (package + ".zip"), std::ios::binary) << content;
        std::ofstream(folder / (package + ".zip.checksum")) << sha256Hex(content) + "  " + package + ".zip\n";
    }

    TemporaryFolder temp;
    std::unique_ptr<ServerProcess> server;
};

void setModified(const fs::path& file, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

TEST_F(SyncTest, OnlyNewOrChangedFilesAreRead) {
    Upload uploaded;
    httplib::Client c = client();
    ASSERT_EQ(c.Post("/packages/upload", {{"Origin", kOrigin}}, multipartBody(uploaded),
                     "multipart/form-data; boundary=" + kBoundary)
                  ->status,
              201);
    copyIn("same", "same bytes");
    copyIn("resized", "short");
    copyIn("rewritten", "before");

    json report = sync();
    EXPECT_EQ(report["scanned_packages"], 4);
    EXPECT_EQ(report["inserted_packages"], 3);
    EXPECT_EQ(report["checked_packages"], 4);
    EXPECT_EQ(report["hashed_packages"], 3) << "the upload was verified when it came in";

    report = sync();
    EXPECT_EQ(report["checked_packages"], 4);
    EXPECT_EQ(report["hashed_packages"], 0) << report.dump();

    // A file of another size, and one of the same size written after its
    // record was added, are read again, and their mismatch is reported.
    std::ofstream(root() / "windows/resized/1.0/resized.zip", std::ios::binary) << "much longer";
    const fs::path rewritten = root() / "windows/rewritten/1.0/rewritten.zip";
    std::ofstream(rewritten, std::ios::binary) << "after!";
    setModified(rewritten, std::time(nullptr) + 5);
    report = sync();
    EXPECT_EQ(report["checked_packages"], 4);
    EXPECT_EQ(report["hashed_packages"], 2) << report.dump();
    EXPECT_EQ(report["scanned_packages"], 2);
    ASSERT_EQ(report["skipped"].size(), 2u) << report.dump();
    for (const json& skipped : report["skipped"]) {
        EXPECT_EQ(skipped["reason"], "SHA-256 does not match its checksum file") << skipped.dump();
    }
}

// Eight syncs at once make one walk, and a list asked for meanwhile does not
// wait for it.
TEST_F(SyncTest, ConcurrentSyncsShareOneWalkAndListsDoNotWait) {
    constexpr int kFiles = 6;
    for (int i = 0; i < kFiles; ++i)
        copyIn("big" + std::to_string(i), std::string(32 << 20, static_cast<char>('a' + i)));
    constexpr int kSyncs = 8;
    std::atomic<int> answered = 0;
    std::vector<std::future<json>> syncs;
    for (int i = 0; i < kSyncs; ++i) {
        syncs.push_back(std::async(std::launch::async, [&] {
            json report = sync();
            ++answered;
            return report;
        }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the walk has begun
    const auto list = client().Get("/packages?os=&package=big0", {{"Origin", kOrigin}});
    const int syncsAnsweredBeforeList = answered;
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    EXPECT_EQ(syncsAnsweredBeforeList, 0) << "the list waited for a sync";
    for (auto& future : syncs) {
        const json report = future.get();
        EXPECT_EQ(report["inserted_packages"], kFiles) << "every sync has the report of the one walk";
        EXPECT_EQ(report["hashed_packages"], kFiles);
    }
}

}  // namespace
}  // namespace stowbench::test
