// The server while PostgreSQL and radosgw restart or stay down: what
// clients are told, what is kept, and how it comes back by itself. The tests
// stop and start the engines of scripts/engines.sh, so CTest runs them one
// at a time.
#include "engine_repository.hpp"
#include "postgres_index.hpp"

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Holds the state shared by the tests here: `stopEngine` and `startEngine` keep `stopped` in step
// with the engines, and `TearDown` starts whatever is still in it. A test puts its repository on
// the engines with `startServer`, disturbs one of them, and then checks three things: the answers,
// the stored files and records, and the log.
class EngineFaultTest : public EngineRepositoryTest {
protected:
    EngineFaultTest() : EngineRepositoryTest("faults-") {}

    // Runs after a failed assertion too, and before the base's members go, so PostgreSQL is up
    // again when `database` drops its scratch database. After a skipped `SetUp` the set is empty
    // and no script runs.
    void TearDown() override {
        // An engine a failed test left stopped would fail every test after.
        for (const char* engine : {"postgres", "radosgw"}) {
            if (stopped.contains(engine)) controlEngine("start-one", engine);
        }
    }

    void stopEngine(const std::string& engine) {
        controlEngine("stop-one", engine);
        // Recorded only once the script has succeeded, since `controlEngine` throws otherwise.
        stopped.insert(engine);
    }
    void startEngine(const std::string& engine) {
        controlEngine("start-one", engine);
        // Erased last: if the start throws, the name stays in the set and `TearDown` tries once
        // more.
        stopped.erase(engine);
    }

    // A server on the engines' PostgreSQL, with its files in the folders
    // below its root or, with `objectStore`, in the engines' bucket.
    std::unique_ptr<ServerProcess> startServer(bool objectStore) {
        // The index is in PostgreSQL in both modes; `objectStore` only moves the files. So an
        // object store outage can be tested with a working index, and a PostgreSQL outage with
        // files in plain folders.
        std::vector<std::string> args = {"--index", database->uri()};
        if (objectStore) {
            const std::vector<std::string> inBucket = storeArgs();
            args.insert(args.end(), inBucket.begin(), inBucket.end());
        }
        return std::make_unique<ServerProcess>(root(), args, log());
    }

    [[nodiscard]] fs::path root() const { return temp.path() / "root"; }
    [[nodiscard]] fs::path log() const { return temp.path() / "server.log"; }
    // Reads the whole log afresh on each call, so a check sees what the server has written up to
    // then.
    [[nodiscard]] std::string logText() const {
        std::ostringstream text;
        text << std::ifstream(log()).rdbuf();
        return text.str();
    }

    static Upload version(const std::string& v, std::size_t size = 64) {
        Upload u;
        u.version = v;
        // The fill letter depends on the length of the version, not on its text: "1.0" has three
        // characters, so its content is `size` times 'd'.
        u.content = std::string(size, static_cast<char>('a' + v.size() % 26));
        return u;
    }

    std::set<std::string> stopped;
};

std::string describe(const httplib::Result& res) {
    // Tests compare the first three characters: "201 {...}" gives "201", while a request without
    // an answer gives "no " and fails the comparison instead of dereferencing an empty result.
    return res ? std::to_string(res->status) + " " + res->body : "no answer";
}

// A 503 that says which engine is out and when to try again.
void expectUnavailable(const httplib::Result& res, const std::string& reason, const std::string& what) {
    ASSERT_TRUE(res) << what;
    EXPECT_EQ(res->status, 503) << what << ": " << res->body;
    EXPECT_EQ(res->get_header_value("Retry-After"), "5") << what;
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), kOrigin) << what;
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which
    // equals nothing, so the check below fails and prints the body. The comparison is with the
    // whole object: an extra field fails it too.
    const json body = json::parse(res->body, nullptr, false);
    EXPECT_EQ(body, json({{"error", reason}})) << what << ": " << res->body;
}

// Selects the folder linux/debian/12/tool that the uploads land in, so the number of packages
// listed is the number of versions with a record.
const std::string kList = "/packages?os=linux&package=tool&distro=debian&release=12";

TEST_F(EngineFaultTest, EveryRequestAfterAPostgresRestartIsServed) {
    const auto server = startServer(false);
    ASSERT_EQ(describe(upload(*server, version("1.0"))).substr(0, 3), "201");
    ASSERT_EQ(describe(get(*server, kList)).substr(0, 3), "200") << "a pooled connection now";

    // Each request gets its own restart, so none profits from a connection that the one before has
    // already renewed. A fatal assertion leaves only this lambda, and the remaining cases still
    // run.
    const auto afterRestart = [&](const std::string& what, const auto& request, int expected) {
        controlEngine("restart", "postgres");
        const httplib::Result res = request();
        ASSERT_TRUE(res) << what;
        EXPECT_EQ(res->status, expected) << what << " after a restart: " << res->body;
    };
    afterRestart(
        "a list", [&] { return get(*server, kList); }, 200);
    afterRestart(
        "filter options", [&] { return get(*server, "/packages/filters?os=linux"); }, 200);
    afterRestart(
        "an upload", [&] { return upload(*server, version("2.0")); }, 201);
    afterRestart(
        "a sync", [&] { return sync(*server); }, 200);
    const httplib::Result list = get(*server, kList);
    ASSERT_TRUE(list && list->status == 200);
    // Versions 1.0 and 2.0: the upload sent right after a restart was recorded, and once only.
    EXPECT_EQ(json::parse(list->body)["packages"].size(), 2u);
}

TEST_F(EngineFaultTest, APostgresIndexRedoesATransactionWhoseCommitTheRestartCut) {
    PostgresIndex index(database->uri());
    const PackageRecord record{"linux",
                               "debian",
                               "12",
                               "cut",
                               "3.0",
                               "cut.deb",
                               "cut.deb.checksum",
                               std::string(64, 'c'),
                               1,
                               "2026-01-01T00:00:00Z"};
    const auto transaction = index.beginWrite();
    // The insert is still uncommitted when the restart cuts its connection, so the commit has to
    // replay it rather than just send its own statement again.
    ASSERT_TRUE(transaction->insert(record));
    controlEngine("restart", "postgres");
    // The restart aborted the transaction; the database says so, and the
    // index makes it again on a fresh connection.
    EXPECT_NO_THROW(transaction->commit());
    // Equality with a one-element vector rules out both a lost record and a doubled one.
    EXPECT_EQ(index.select({.package = "cut"}), std::vector{record});
}

TEST_F(EngineFaultTest, WhilePostgresIsDownClientsGet503AndNothingIsHalfStored) {
    const auto server = startServer(false);
    ASSERT_EQ(describe(upload(*server, version("1.0"))).substr(0, 3), "201");
    stopEngine("postgres");
    const std::string reason = "the package index is unavailable";
    expectUnavailable(get(*server, kList), reason, "a list");
    expectUnavailable(get(*server, "/packages/filters?os="), reason, "filter options");
    expectUnavailable(upload(*server, version("2.0")), reason, "an upload");
    expectUnavailable(sync(*server), reason, "a sync");
    EXPECT_FALSE(fs::exists(root() / "linux/debian/12/tool/2.0/tool.deb")) << "no file without its record";
    EXPECT_TRUE(fs::is_empty(root() / ".stowbench/placing"));
    EXPECT_EQ(logText().find("Retry"), std::string::npos);
    EXPECT_NE(logText().find("PostgreSQL index"), std::string::npos) << "the log has the engine's own words";

    startEngine("postgres");
    // The same version that was refused above: a leftover of that attempt would show here as an
    // answer other than 201.
    EXPECT_EQ(describe(upload(*server, version("2.0"))).substr(0, 3), "201");
    const httplib::Result list = get(*server, kList);
    ASSERT_TRUE(list && list->status == 200) << describe(list);
    EXPECT_EQ(json::parse(list->body)["packages"].size(), 2u);
}

TEST_F(EngineFaultTest, WhileTheObjectStoreIsDownClientsGet503AndNothingIsHalfStored) {
    const auto server = startServer(true);
    ASSERT_EQ(describe(upload(*server, version("1.0"))).substr(0, 3), "201");
    stopEngine("radosgw");
    const std::string reason = "the object store is unavailable";
    expectUnavailable(upload(*server, version("2.0")), reason, "a small upload");
    // 12 << 20 is 12,582,912 bytes (12 MiB), against 64 bytes for the small upload, so both ways
    // of sending a file meet the outage.
    expectUnavailable(upload(*server, version("3.0", 12 << 20)), reason, "a streamed upload");
    expectUnavailable(sync(*server), reason, "a sync");
    EXPECT_EQ(describe(get(*server, kList)).substr(0, 3), "200") << "the index still answers";

    startEngine("radosgw");
    // Listed before the refused versions are uploaded again, so the one package can only be 1.0.
    const httplib::Result list = get(*server, kList);
    ASSERT_TRUE(list && list->status == 200) << describe(list);
    EXPECT_EQ(json::parse(list->body)["packages"].size(), 1u) << "no record of the refused uploads";
    // Asks the bucket directly instead of the server, so an object that has no record would be
    // seen as well.
    EXPECT_EQ(objects(), (std::vector<std::string>{"linux/debian/12/tool/1.0/tool.deb",
                                                   "linux/debian/12/tool/1.0/tool.deb.checksum"}));
    EXPECT_EQ(describe(upload(*server, version("2.0"))).substr(0, 3), "201");
    EXPECT_EQ(describe(upload(*server, version("3.0", 12 << 20))).substr(0, 3), "201");
}

TEST_F(EngineFaultTest, AnUploadRidesOutAnObjectStoreRestart) {
    // The server starts while the store is still up; the outage is to meet the upload, not the
    // start.
    const auto server = startServer(true);
    stopEngine("radosgw");
    // The upload blocks until it is answered, so it needs its own thread while this one brings the
    // store back. `pending` is declared after `server` and its destructor waits for the upload, so
    // the server outlives the request even if a step between throws.
    auto pending = std::async(std::launch::async, [&] { return upload(*server, version("1.0")); });
    // Gives the upload time to reach the stopped store; the start must come before
    // `pending.get()`, which waits for the answer.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    startEngine("radosgw");
    EXPECT_EQ(describe(pending.get()).substr(0, 3), "201") << "retried until the store was back";
    EXPECT_EQ(objects(), (std::vector<std::string>{"linux/debian/12/tool/1.0/tool.deb",
                                                   "linux/debian/12/tool/1.0/tool.deb.checksum"}));
}

TEST_F(EngineFaultTest, StartUpWaitsForTheEngines) {
    stopEngine("postgres");
    // `startServer` blocks this thread until the server listens, so PostgreSQL has to be started
    // from another one, three seconds later.
    auto comingUp = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        startEngine("postgres");
    });
    // Waits for the line that says it listens, which comes once the index
    // answers.
    const auto server = startServer(false);
    // Ends the other thread's work on `stopped` before this thread changes the set again, and
    // rethrows a failure of the start script.
    comingUp.get();
    // Proves that the server really met the outage and waited, rather than starting after
    // PostgreSQL was back.
    EXPECT_NE(logText().find("the package index is unavailable (attempt 1: "), std::string::npos) << logText();
    EXPECT_EQ(describe(upload(*server, version("1.0"))).substr(0, 3), "201");

    stopEngine("radosgw");
    // PostgreSQL is up by now, so only the store can stop this start. It has its own root because
    // the first server still uses the other, and port 0 lets the system pick a free port.
    const std::vector<std::string> args = {"--root",        (temp.path() / "other").string(),
                                           "--index",       database->uri(),
                                           "--store",       "s3://" + engines.bucket + "/" + prefix,
                                           "--s3-endpoint", engines.s3Endpoint,
                                           "--engine-wait", "0",
                                           "--listen",      "127.0.0.1:0"};
    const CliResult gaveUp = runServerCli(args, std::chrono::seconds(60));
    EXPECT_EQ(gaveUp.exitCode, 1);
    EXPECT_NE(gaveUp.err.find("the object store is unavailable: object store: GET"), std::string::npos) << gaveUp.err;
    // The message quotes the failed request, and the secret key must not come along with it.
    EXPECT_EQ(gaveUp.err.find(engines.secretKey), std::string::npos);
    startEngine("radosgw");
}

}  // namespace
}  // namespace stowbench::test
