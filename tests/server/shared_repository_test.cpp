// Several real servers sharing one S3 object store (radosgw) and one
// PostgreSQL index, as the test command starts them (scripts/engines.sh).
#include "engine_repository.hpp"
#include "s3_store.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class SharedRepositoryTest : public EngineRepositoryTest {
protected:
    SharedRepositoryTest() : EngineRepositoryTest("repo-") {}

    [[nodiscard]] std::vector<std::string> serverArgs() const {
        std::vector<std::string> args = storeArgs();
        args.insert(args.end(), {"--index", database->uri()});
        return args;
    }

    // Another server on the shared store and index, with a root of its own.
    std::unique_ptr<ServerProcess> startInstance() {
        return std::make_unique<ServerProcess>(temp.path() / ("root" + std::to_string(++instances)), serverArgs());
    }

    static int uploadStatus(const ServerProcess& server, const Upload& u) {
        const auto res = upload(server, u);
        return res ? res->status : -1;
    }

    static json getJson(const ServerProcess& server, const std::string& target) {
        const auto res = get(server, target);
        EXPECT_TRUE(res && res->status == 200) << target;
        return res && res->status == 200 ? json::parse(res->body) : json{};
    }

    static json syncReport(const ServerProcess& server) {
        const auto res = sync(server);
        EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
        return res && res->status == 200 ? json::parse(res->body) : json{};
    }

    static std::vector<std::string> storedPaths(const json& list) {
        std::vector<std::string> paths;
        for (const json& record : list["packages"]) paths.push_back(record["stored_path"]);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    int instances = 0;
};

TEST_F(SharedRepositoryTest, WhatOneServerStoresTheOtherListsFiltersAndSyncs) {
    const auto first = startInstance();
    const auto second = startInstance();
    Upload deb;
    deb.filename = "tööl 1.0 (amd64)+x.deb";
    ASSERT_EQ(uploadStatus(*first, deb), 201);
    Upload win;
    win.os = "windows";
    win.filename = "tool.msi";
    ASSERT_EQ(uploadStatus(*second, win), 201);
    // Large enough to travel as a multipart upload and be copied into place.
    Upload big;
    big.version = "2.0";
    big.content = std::string(20 << 20, 'b');
    ASSERT_EQ(uploadStatus(*second, big), 201);

    const std::string folder = "linux/debian/12/tool/1.0/";
    EXPECT_EQ(objects(), (std::vector<std::string>{folder + deb.filename, folder + deb.filename + ".checksum",
                                                   "linux/debian/12/tool/2.0/tool.deb",
                                                   "linux/debian/12/tool/2.0/tool.deb.checksum",
                                                   "windows/tool/1.0/tool.msi", "windows/tool/1.0/tool.msi.checksum"}))
        << "the layout of the folders, and no staged upload left behind";
    EXPECT_EQ(sha256Hex(download("linux/debian/12/tool/2.0/tool.deb")), sha256Hex(big.content));

    // What a user fetches verifies with the standard tool.
    const fs::path fetched = temp.path() / "fetched";
    fs::create_directories(fetched);
    std::ofstream(fetched / deb.filename, std::ios::binary) << download(folder + deb.filename);
    std::ofstream(fetched / (deb.filename + ".checksum"), std::ios::binary)
        << download(folder + deb.filename + ".checksum");
    const std::string check = "cd '" + fetched.string() + "' && sha256sum --quiet -c ./*.checksum >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);

    for (const ServerProcess* server : {first.get(), second.get()}) {
        EXPECT_EQ(storedPaths(getJson(*server, "/packages?os=&package=tool")),
                  (std::vector<std::string>{folder + deb.filename, "linux/debian/12/tool/2.0/tool.deb",
                                            "windows/tool/1.0/tool.msi"}));
        EXPECT_EQ(getJson(*server, "/packages/filters?os=linux")["release_options"], json::parse(R"(["12"])"));
    }

    // Objects put in by hand are found by a sync; a deleted one is dropped.
    store->putObject(key("windows/extra/2.0/extra.zip"), "zip");
    store->putObject(key("windows/extra/2.0/extra.zip.checksum"), sha256Hex("zip") + "  extra.zip\n");
    store->putObject(key("windows/bad/1.0/bad.zip"), "tampered");
    store->putObject(key("windows/bad/1.0/bad.zip.checksum"), sha256Hex("original") + "  bad.zip\n");
    store->putObject(key("windows/shallow/stray.zip"), "x");
    store->deleteObject(key("windows/tool/1.0/tool.msi"));
    const json report = syncReport(*first);
    EXPECT_EQ(report["scanned_packages"], 3);
    EXPECT_EQ(report["inserted_packages"], 1);
    EXPECT_EQ(report["removed_missing_records"], json::parse(R"(["windows/tool/1.0/tool.msi"])"));
    std::map<std::string, std::string> skipped;
    for (const json& entry : report["skipped"]) skipped[entry["path"]] = entry["reason"];
    EXPECT_NE(skipped["windows/bad/1.0/bad.zip"].find("does not match"), std::string::npos) << report.dump();
    EXPECT_NE(skipped["windows/shallow/stray.zip"].find("outside the package layout"), std::string::npos)
        << report.dump();
    EXPECT_EQ(storedPaths(getJson(*second, "/packages?os=windows&package=extra")),
              std::vector<std::string>{"windows/extra/2.0/extra.zip"});
    EXPECT_TRUE(getJson(*second, "/packages?os=windows&package=tool")["packages"].empty());
}

TEST_F(SharedRepositoryTest, RacingDuplicatesOnTwoServersGiveOne201AndOne409) {
    const auto first = startInstance();
    const auto second = startInstance();
    for (int round = 0; round < 4; ++round) {
        Upload mine;
        mine.version = "1." + std::to_string(round);
        mine.content = "from the first server";
        Upload theirs = mine;
        theirs.content = "from the second server";
        auto a = std::async(std::launch::async, [&] { return uploadStatus(*first, mine); });
        auto b = std::async(std::launch::async, [&] { return uploadStatus(*second, theirs); });
        std::vector<int> statuses = {a.get(), b.get()};
        std::sort(statuses.begin(), statuses.end());
        EXPECT_EQ(statuses, (std::vector<int>{201, 409})) << "round " << round;
        const std::string stored = download("linux/debian/12/tool/" + mine.version + "/tool.deb");
        const std::string checksum = download("linux/debian/12/tool/" + mine.version + "/tool.deb.checksum");
        EXPECT_EQ(checksum, sha256Hex(stored) + "  tool.deb\n") << "the two objects come from the same upload";
    }
    EXPECT_EQ(getJson(*first, "/packages?os=linux&package=tool&distro=debian&release=12")["packages"].size(), 4u);
}

TEST_F(SharedRepositoryTest, RefusedUploadsLeaveNoObject) {
    const auto server = startInstance();
    ASSERT_EQ(uploadStatus(*server, Upload{}), 201);
    Upload wrongSum;
    wrongSum.version = "2.0";
    wrongSum.content = std::string(12 << 20, 'w');  // two parts already sent when the check fails
    wrongSum.checksum = sha256Hex("something else") + "  tool.deb\n";
    EXPECT_EQ(uploadStatus(*server, wrongSum), 400);
    Upload again;
    again.content = "other bytes";
    EXPECT_EQ(uploadStatus(*server, again), 409);
    EXPECT_EQ(objects(), (std::vector<std::string>{"linux/debian/12/tool/1.0/tool.deb",
                                                   "linux/debian/12/tool/1.0/tool.deb.checksum"}));
    EXPECT_EQ(download("linux/debian/12/tool/1.0/tool.deb"), Upload{}.content) << "the stored object stays";
}

TEST_F(SharedRepositoryTest, KillDuringAnUploadLeavesNoRecordAndNoVisibleObject) {
    auto server = startInstance();
    ASSERT_EQ(uploadStatus(*server, Upload{}), 201);
    Upload big;
    big.version = "2.0";
    big.content = std::string(48 << 20, 'k');
    const std::string body = multipartBody(big);
    std::atomic<std::size_t> sent = 0;
    std::atomic<bool> release = false;
    // Sends a third of the body, then holds the request open.
    auto request = std::async(std::launch::async, [&, port = server->port()] {
        httplib::Client c("127.0.0.1", port);
        c.Post(
            "/packages/upload", {{"Origin", kOrigin}}, body.size(),
            [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (offset >= body.size() / 3) {
                    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return false;
                }
                const std::size_t n = std::min(length, std::size_t{1} << 20);
                sink.write(body.data() + offset, n);
                sent = offset + n;
                return true;
            },
            "multipart/form-data; boundary=" + kBoundary);
    });
    while (sent < body.size() / 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Time for the server to pass the first parts on to the store.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    server->killHard();
    release = true;
    request.get();

    server = startInstance();
    EXPECT_EQ(storedPaths(getJson(*server, "/packages?os=&package=tool")),
              std::vector<std::string>{"linux/debian/12/tool/1.0/tool.deb"});
    EXPECT_EQ(objects(), (std::vector<std::string>{"linux/debian/12/tool/1.0/tool.deb",
                                                   "linux/debian/12/tool/1.0/tool.deb.checksum"}));
    const json report = syncReport(*server);
    EXPECT_EQ(report["inserted_packages"], 0);
    EXPECT_TRUE(report["skipped"].empty()) << report.dump();
    EXPECT_EQ(uploadStatus(*server, big), 201) << "the interrupted upload can be made again";
}

// What a server killed between writing an upload's package object and its
// checksum object leaves behind: the intent naming the record, and the
// package object alone.
void leaveCutUpload(S3Client& store, const std::string& prefix, const std::string& stored) {
    store.putObject(prefix + "/.stowbench/placing/" + sha256Hex(stored), stored);
    store.putObject(prefix + "/" + stored, "half an upload");
}

TEST_F(SharedRepositoryTest, AnUploadCutBetweenItsObjectsIsTakenBackByTheNextUploadOfItsRecord) {
    const auto server = startInstance();
    leaveCutUpload(*store, prefix, "linux/debian/12/tool/1.0/tool.deb");
    EXPECT_EQ(uploadStatus(*server, Upload{}), 201) << "the leftover is no file in the way";
    EXPECT_EQ(objects(), (std::vector<std::string>{"linux/debian/12/tool/1.0/tool.deb",
                                                   "linux/debian/12/tool/1.0/tool.deb.checksum"}));
    EXPECT_EQ(download("linux/debian/12/tool/1.0/tool.deb"), Upload{}.content);
}

TEST_F(SharedRepositoryTest, ASyncRemovesLeftoversOfAbandonedUploadsOnly) {
    const S3Config config{engines.s3Endpoint, engines.bucket, engines.accessKey, engines.secretKey, engines.region};
    leaveCutUpload(*store, prefix, "windows/cut/1.0/cut.zip");
    store->putObject(key("windows/byhand/1.0/byhand.zip"), "no checksum, no intent");
    const std::string staged = prefix + "/.stowbench/incoming/1-abandoned";
    const std::string uploadId = store->createMultipartUpload(staged);
    (void)store->uploadPart(staged, uploadId, 1, "a part");
    const auto unfinished = [&] { return store->listMultipartUploads(prefix + "/", {}, {}).uploads.size(); };

    S3Store young(config, S3Location{engines.bucket, prefix}, std::chrono::hours(1));
    EXPECT_TRUE(young.scan({}).removedLeftovers.empty()) << "younger than the age: maybe still on its way";
    EXPECT_EQ(unfinished(), 1u);

    std::this_thread::sleep_for(std::chrono::seconds(2));
    S3Store old(config, S3Location{engines.bucket, prefix}, std::chrono::seconds(1));
    const ScanResult scan = old.scan({});
    EXPECT_EQ(scan.removedLeftovers.size(), 2u) << ::testing::PrintToString(scan.removedLeftovers);
    EXPECT_EQ(unfinished(), 0u);
    EXPECT_EQ(objects(), std::vector<std::string>{"windows/byhand/1.0/byhand.zip"})
        << "a file put there by hand stays, however old";
}

TEST_F(SharedRepositoryTest, DeletesAreSeenByEveryServerAndACutRemovalIsFinishedNotIndexedAgain) {
    auto server = startInstance();
    const auto other = startInstance();
    Upload newer;
    newer.version = "2.0";
    ASSERT_EQ(uploadStatus(*server, Upload{}), 201);
    ASSERT_EQ(uploadStatus(*server, newer), 201);
    const std::string identity = "/packages?os=linux&distro=debian&release=12&package=tool&filename=tool.deb&version=";
    const auto deleted = client(*other).Delete(identity + "1.0", {{"Origin", kOrigin}});
    ASSERT_TRUE(deleted);
    ASSERT_EQ(deleted->status, 200) << deleted->body;
    EXPECT_EQ(storedPaths(getJson(*server, "/packages?os=&package=tool")),
              std::vector<std::string>{"linux/debian/12/tool/2.0/tool.deb"});
    const std::vector<std::string> onlyNewer = {"linux/debian/12/tool/2.0/tool.deb",
                                                "linux/debian/12/tool/2.0/tool.deb.checksum"};
    EXPECT_EQ(objects(), onlyNewer);

    // What a server killed after a delete's commit leaves: the objects and
    // the intent that names them, with the record gone.
    const auto leaveCutRemoval = [&] {
        const std::string stored = "linux/debian/12/tool/1.0/tool.deb";
        store->putObject(prefix + "/.stowbench/removing/" + sha256Hex(stored), stored);
        store->putObject(key(stored), Upload{}.content);
        store->putObject(key(stored + ".checksum"), Upload{}.checksumText());
    };
    leaveCutRemoval();
    const json report = syncReport(*server);
    EXPECT_EQ(report["inserted_packages"], 0) << "a deleted record never comes back: " << report.dump();
    EXPECT_EQ(report["removed_leftovers"],
              json::array({"linux/debian/12/tool/1.0/tool.deb (deleted; its removal was cut off)"}));
    EXPECT_EQ(objects(), onlyNewer);

    leaveCutRemoval();
    server = startInstance();
    EXPECT_EQ(objects(), onlyNewer) << "a start finishes it too";
    // One cut before its commit: the record stands, and so do its objects.
    const std::string standing = "linux/debian/12/tool/2.0/tool.deb";
    store->putObject(prefix + "/.stowbench/removing/" + sha256Hex(standing), standing);
    server = startInstance();
    EXPECT_EQ(storedPaths(getJson(*server, "/packages?os=&package=tool")), std::vector<std::string>{standing});
    const auto download = get(*server,
                              "/packages/download?os=linux&distro=debian&release=12&package=tool&version=2.0"
                              "&file=tool.deb");
    ASSERT_TRUE(download);
    EXPECT_EQ(download->body, newer.content);
}

TEST_F(SharedRepositoryTest, StartUpNamesWrongCredentialsAndUnreachableEngines) {
    const std::vector<std::string> common = {"--root", (temp.path() / "root").string(), "--listen", "127.0.0.1:0"};
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), common.begin(), common.end());
        return runServerCli(args);
    };
    // Each test runs in a process of its own, so the environment is ours.
    const std::string secret = engines.secretKey;
    ::setenv("AWS_SECRET_ACCESS_KEY", "not-the-secret-at-all", 1);
    const CliResult wrong = run(serverArgs());
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("refused the credentials"), std::string::npos) << wrong.err;
    EXPECT_EQ(wrong.err.find("not-the-secret-at-all"), std::string::npos) << wrong.err;
    EXPECT_EQ(wrong.out.find("listening"), std::string::npos);

    ::unsetenv("AWS_SECRET_ACCESS_KEY");
    const CliResult missing = run(serverArgs());
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("AWS_SECRET_ACCESS_KEY"), std::string::npos) << missing.err;
    ::setenv("AWS_SECRET_ACCESS_KEY", secret.c_str(), 1);

    const CliResult noBucket =
        run({"--store", "s3://no-such-bucket-here", "--s3-endpoint", engines.s3Endpoint, "--index", database->uri()});
    EXPECT_EQ(noBucket.exitCode, 1);
    EXPECT_NE(noBucket.err.find("no-such-bucket-here"), std::string::npos) << noBucket.err;

    const CliResult noDatabase =
        run({"--store", "s3://" + engines.bucket, "--s3-endpoint", engines.s3Endpoint, "--index",
             "postgresql://someone:pw-hunter2@127.0.0.1:1/db?connect_timeout=5", "--engine-wait", "2"});
    EXPECT_EQ(noDatabase.exitCode, 1);
    EXPECT_NE(noDatabase.err.find("cannot connect"), std::string::npos) << noDatabase.err;
    EXPECT_NE(noDatabase.err.find("(attempt 1: "), std::string::npos) << "tried again first: " << noDatabase.err;
    EXPECT_EQ(noDatabase.err.find("pw-hunter2"), std::string::npos) << noDatabase.err;
}

}  // namespace
}  // namespace stowbench::test
