// The object-store client and the PostgreSQL index against the real engines
// that the test command starts (scripts/engines.sh).
#include "engines.hpp"

#include "postgres_index.hpp"
#include "record_index_checks.hpp"
#include "s3_client.hpp"
#include "s3_upload_stream.hpp"
#include "sha256.hpp"
#include "version_order.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace stowbench::test {
namespace {

class EnginesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto found = enginesFromEnvironment();
        if (!found) GTEST_SKIP() << "no engines: run through scripts/test.sh, or source an engines.env";
        engines = *found;
    }
    [[nodiscard]] S3Config s3Config() const {
        return {engines.s3Endpoint, engines.bucket, engines.accessKey, engines.secretKey, engines.region};
    }
    Engines engines;
};

std::string download(S3Client& client, const std::string& key) {
    std::string content;
    client.getObject(key, [&](std::string_view bytes) { content.append(bytes); });
    return content;
}

std::vector<std::string> allKeys(S3Client& client, const std::string& prefix, int maxKeys = 1000) {
    std::vector<std::string> keys;
    std::optional<std::string> continuation;
    do {
        const S3ListPage page = client.listObjects(prefix, continuation, maxKeys);
        for (const S3ObjectEntry& entry : page.objects) keys.push_back(entry.key);
        continuation = page.nextContinuationToken;
    } while (continuation);
    return keys;
}

TEST_F(EnginesTest, ObjectsWithKeysThatNeedEncodingGoUpComeBackListAndGo) {
    S3Client client(s3Config());
    const std::string prefix = uniqueName("keys-") + "/";
    const std::vector<std::string> names = {"a b/c+d.deb", "\xc3\xbc/100%.bin", "x/y=z&w?.bin", "t~/plus+(1)"};
    for (const std::string& name : names) client.putObject(prefix + name, "content of " + name);
    for (const std::string& name : names) {
        EXPECT_EQ(client.headObject(prefix + name), ("content of " + name).size()) << name;
        EXPECT_EQ(download(client, prefix + name), "content of " + name) << name;
    }
    std::vector<std::string> expected;
    for (const std::string& name : names) expected.push_back(prefix + name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(allKeys(client, prefix, 2), expected) << "three pages of at most two keys";
    for (const std::string& name : names) client.deleteObject(prefix + name);
    EXPECT_EQ(client.headObject(prefix + names[0]), std::nullopt);
    EXPECT_TRUE(allKeys(client, prefix).empty());
    EXPECT_NO_THROW(client.deleteObject(prefix + "never-there"));
    EXPECT_THROW(download(client, prefix + "never-there"), S3Error);
}

TEST_F(EnginesTest, AStreamedUploadIsInvisibleUntilCommittedAndWhole) {
    S3Client client(s3Config());
    const std::string key = uniqueName("stream-") + "/big.bin";
    constexpr std::size_t kPart = 5 << 20;  // the smallest part S3 allows
    std::string chunk(64 << 10, '\0');
    Sha256 sent;
    {
        S3UploadStream stream(client, key, kPart);
        for (std::size_t i = 0; i < (12 << 20) / chunk.size(); ++i) {
            chunk.assign(chunk.size(), static_cast<char>('a' + i % 26));
            stream.write(chunk);
            sent.update(chunk);
        }
        EXPECT_EQ(client.headObject(key), std::nullopt) << "two parts are up, but nothing is visible yet";
        stream.commit();
    }
    EXPECT_EQ(client.headObject(key), std::uint64_t{12 << 20});
    Sha256 received;
    client.getObject(key, [&](std::string_view bytes) { received.update(bytes); });
    EXPECT_EQ(received.finishHex(), sent.finishHex());
    client.deleteObject(key);
}

TEST_F(EnginesTest, AnUploadDroppedBeforeCommitLeavesNoObject) {
    S3Client client(s3Config());
    const std::string prefix = uniqueName("dropped-") + "/";
    for (const std::size_t size : {std::size_t{100}, std::size_t{6 << 20}}) {
        S3UploadStream stream(client, prefix + std::to_string(size), 5 << 20);
        stream.write(std::string(size, 'x'));
    }
    EXPECT_TRUE(allKeys(client, prefix).empty());
}

TEST_F(EnginesTest, WrongCredentialsAreNamedWithoutShowingTheSecret) {
    for (const auto& [key, secret] : {std::pair{engines.accessKey, std::string("wrong-secret-value")},
                                      std::pair{std::string("NOSUCHKEY0000000000"), engines.secretKey}}) {
        S3Config config = s3Config();
        config.accessKey = key;
        config.secretKey = secret;
        S3Client client(config);
        try {
            client.checkBucketAccess();
            ADD_FAILURE() << "no error for wrong credentials";
        } catch (const S3Error& e) {
            EXPECT_NE(std::string(e.what()).find("refused the credentials"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
        }
    }
    S3Config missingBucket = s3Config();
    missingBucket.bucket = "no-such-bucket-here";
    S3Client client(missingBucket);
    EXPECT_THROW(client.checkBucketAccess(), S3Error);
}

PackageRecord record(std::string os, std::string distro, std::string release, std::string package,
                     std::string version) {
    return {std::move(os), std::move(distro),  std::move(release),   std::move(package), std::move(version),
            "pkg.bin",     "pkg.bin.checksum", std::string(64, 'a'), 8589934592,         "2026-01-01T00:00:00Z"};
}

bool insertAndCommit(RecordIndex& index, const PackageRecord& r) {
    const auto transaction = index.beginWrite();
    const bool inserted = transaction->insert(r);
    transaction->commit();
    return inserted;
}

TEST_F(EnginesTest, PostgresIndexKeepsRecordsUniqueAndFiltersThem) {
    ScratchDatabase database(engines);
    PostgresIndex index(database.uri());
    const PackageRecord deb = record("linux", "debian", "12", "tool", "1.0");
    const PackageRecord win = record("windows", "", "", "tool", "1.0");
    EXPECT_TRUE(insertAndCommit(index, deb));
    EXPECT_TRUE(insertAndCommit(index, win));
    EXPECT_FALSE(insertAndCommit(index, deb));
    EXPECT_FALSE(insertAndCommit(index, win)) << "empty distro and release still count for identity";
    EXPECT_TRUE(insertAndCommit(index, record("linux", "debian", "13", "other", "2.0")));

    EXPECT_EQ(index.select({.os = "linux", .release = "12"}), std::vector{deb}) << "every member comes back whole";
    EXPECT_EQ(index.select({}).size(), 3u);
    auto distros = index.distinct("distro", {});
    EXPECT_EQ(distros, std::vector<std::string>{"debian"}) << "windows' empty distro is no option";
    auto packages = index.distinct("package", {.os = "linux", .release = "13"});
    EXPECT_EQ(packages, std::vector<std::string>{"other"});
    EXPECT_THROW((void)index.distinct("sha256; DROP TABLE packages", {}), std::invalid_argument);

    {
        const auto dropped = index.beginWrite();
        dropped->remove(deb);
        EXPECT_TRUE(dropped->insert(record("linux", "x", "y", "z", "1")));
    }
    EXPECT_EQ(index.select({}).size(), 3u) << "a transaction dropped uncommitted changes nothing";
    {
        const auto removal = index.beginWrite();
        removal->remove(deb);
        removal->commit();
    }
    EXPECT_TRUE(index.select({.os = "linux", .release = "12"}).empty());
}

// An index of the first schema, from before records carried their
// version's sort key: opening it adds the keys, and its pages come in the
// version order.
TEST_F(EnginesTest, AnIndexOfTheFirstSchemaPagesInVersionOrder) {
    ScratchDatabase database(engines);
    std::string sql =
        "CREATE TABLE stowbench_schema (version INTEGER NOT NULL); INSERT INTO stowbench_schema VALUES (1);"
        "CREATE TABLE packages (id BIGSERIAL PRIMARY KEY, os TEXT NOT NULL, distro TEXT NOT NULL,"
        " release TEXT NOT NULL, package TEXT NOT NULL, version TEXT NOT NULL, filename TEXT NOT NULL,"
        " checksum_filename TEXT NOT NULL, sha256 TEXT NOT NULL, size BIGINT NOT NULL, added_at TEXT NOT NULL,"
        " CONSTRAINT packages_identity UNIQUE (os, distro, release, package, version, filename));";
    for (const char* version : {"1.9", "1.10", "1.0~rc1", "1.0", "2.0", "1.0.1"}) {
        sql += std::string(
                   "INSERT INTO packages (os, distro, release, package, version, filename,"
                   " checksum_filename, sha256, size, added_at) VALUES ('windows', '', '', 'tool', '") +
               version + "', 'pkg.bin', 'pkg.bin.checksum', '', 7, '2026-01-01T00:00:00Z');";
    }
    runSql(database.uri(), sql);

    PostgresIndex index(database.uri());
    EXPECT_TRUE(insertAndCommit(index, record("windows", "", "", "tool", "1.2")));
    std::vector<std::string> versions;
    std::optional<PackageRecord> after;
    for (int page = 0; page < 10; ++page) {
        const RecordPage found = index.page({.package = "tool"}, RecordSort::Version, 3, after);
        EXPECT_EQ(found.total, 7u);
        for (const PackageRecord& r : found.records) versions.push_back(r.version);
        if (!found.more) break;
        after = found.records.back();
    }
    EXPECT_EQ(versions, (std::vector<std::string>{"2.0", "1.10", "1.9", "1.2", "1.0.1", "1.0", "1.0~rc1"}));

    // Records a tool writes straight into the table, without their keys,
    // get them at the next start.
    runSql(database.uri(),
           "INSERT INTO packages (os, distro, release, package, version, filename, checksum_filename, sha256, size,"
           " added_at) VALUES ('windows', '', '', 'tool', '1.10~beta', 'pkg.bin', 'pkg.bin.checksum', '', 7,"
           " '2026-01-01T00:00:00Z'), ('windows', '', '', 'tool', 'x\"\\y', 'pkg.bin', 'pkg.bin.checksum', '', 7,"
           " '2026-01-01T00:00:00Z')");
    PostgresIndex reopened(database.uri());
    versions.clear();
    for (const PackageRecord& r : reopened.page({.package = "tool"}, RecordSort::Version, 20, {}).records) {
        versions.push_back(r.version);
    }
    std::vector<std::string> expected = {"x\"\\y", "2.0", "1.10", "1.10~beta", "1.9", "1.2", "1.0.1", "1.0", "1.0~rc1"};
    std::sort(expected.rbegin(), expected.rend(), VersionLess{});
    EXPECT_EQ(versions, expected);
}

// A page of a large package, in either order and from its start or a
// cursor, is read in order from a page index and stops after the page: its
// plan sorts nothing (a sort step reads every record of the package).
TEST_F(EnginesTest, APageOfALargePackageIsReadInOrderFromAnIndex) {
    ScratchDatabase database(engines);
    PostgresIndex index(database.uri());
    {
        const auto transaction = index.beginWrite();
        for (int i = 0; i < 4000; ++i) {
            // Two files a version, and upload times that disagree with the
            // version order, so that both orders have ties to settle.
            PackageRecord r =
                record("linux", "debian", "12", "big", std::to_string(i / 200) + "." + std::to_string(i / 2 % 100));
            r.filename = "big-" + std::to_string(i % 2) + ".deb";
            r.addedAt = "2026-01-01T00:" + std::to_string(10 + i * 7 % 50) + ":00Z";
            ASSERT_TRUE(transaction->insert(r));
        }
        for (int i = 0; i < 1000; ++i) {
            ASSERT_TRUE(transaction->insert(record("linux", "debian", "12", "name-" + std::to_string(i), "1.0")));
        }
        transaction->commit();
    }
    index.refreshStatistics();
    const RecordFilter filter{.os = "linux", .distro = "debian", .release = "12", .package = "big"};
    const struct {
        const char* name;
        RecordSort sort;
        const char* index;
    } orders[] = {{"version order", RecordSort::Version, "packages_page_by_version"},
                  {"added order", RecordSort::Added, "packages_page_by_added"}};
    for (const auto& order : orders) {
        const RecordPage first = index.page(filter, order.sort, 200, std::nullopt);
        ASSERT_EQ(first.records.size(), 200u);
        for (const auto& [start, after] : {std::pair{"first page", std::optional<PackageRecord>()},
                                           std::pair{"page after a cursor", std::optional(first.records.back())}}) {
            const PostgresQuery query = postgresPageQuery(filter, order.sort, 200, after);
            std::string plan;
            for (const std::string& line :
                 queryColumn(database.uri(), "EXPLAIN (FORMAT JSON) " + query.sql, query.values)) {
                plan += line;
            }
            EXPECT_EQ(plan.find("Sort\""), std::string::npos) << order.name << ", " << start << ":\n" << plan;
            EXPECT_NE(plan.find(order.index), std::string::npos) << order.name << ", " << start << ":\n" << plan;
        }
    }
    EXPECT_EQ(queryColumn(database.uri(),
                          "SELECT indexname FROM pg_indexes WHERE indexname IN"
                          " ('packages_by_package_version', 'packages_by_package_added')"),
              std::vector<std::string>{})
        << "the indexes of the leading columns alone are gone";
}

TEST_F(EnginesTest, PostgresTotalsAndOptionsMatchTheRecords) {
    ScratchDatabase database(engines);
    PostgresIndex index(database.uri());
    expectTotalsAndOptionsMatchRecords(index);
}

TEST_F(EnginesTest, PostgresPackageNamesFollowTheRule) {
    ScratchDatabase database(engines);
    PostgresIndex index(database.uri());
    expectPackageNamesFollowTheRule(index);
}

TEST_F(EnginesTest, PostgresReadersSeeWholeTransactions) {
    ScratchDatabase database(engines);
    PostgresIndex index(database.uri());
    expectReadersSeeWholeTransactions(index);
}

TEST_F(EnginesTest, RacingInsertsFromTwoInstancesGiveOneWinner) {
    ScratchDatabase database(engines);
    PostgresIndex first(database.uri());
    PostgresIndex second(database.uri());
    for (const bool firstCommits : {true, false}) {
        const PackageRecord r = record("linux", "debian", "12", "race", firstCommits ? "1" : "2");
        auto held = first.beginWrite();
        ASSERT_TRUE(held->insert(r));
        // The second insert waits on the first transaction's claim.
        auto racing = std::async(std::launch::async, [&] { return insertAndCommit(second, r); });
        EXPECT_EQ(racing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        if (firstCommits) {
            held->commit();
        }
        held.reset();
        EXPECT_EQ(racing.get(), !firstCommits);
        EXPECT_EQ(second.select({.package = "race"}).size(), firstCommits ? 1u : 2u);
    }
}

TEST_F(EnginesTest, SchemaIsCreatedOnceWhenInstancesStartTogetherAndReopens) {
    ScratchDatabase database(engines);
    std::vector<std::future<void>> starts;
    for (int i = 0; i < 4; ++i) {
        starts.push_back(std::async(std::launch::async, [&] { PostgresIndex index(database.uri()); }));
    }
    for (auto& start : starts) EXPECT_NO_THROW(start.get());
    {
        PostgresIndex index(database.uri());
        EXPECT_TRUE(insertAndCommit(index, record("windows", "", "", "kept", "1")));
    }
    PostgresIndex reopened(database.uri());
    EXPECT_EQ(reopened.select({}).size(), 1u);
}

TEST_F(EnginesTest, AnUnreachableIndexIsReportedWithoutThePassword) {
    try {
        PostgresIndex index("postgresql://someone:hunter2secret@127.0.0.1:1/db?connect_timeout=5");
        ADD_FAILURE() << "connected to nothing";
    } catch (const EngineUnavailable& e) {
        const std::string text = std::string(e.what()) + ": " + e.detail();
        EXPECT_EQ(std::string(e.what()), "the package index is unavailable");
        EXPECT_NE(text.find("cannot connect"), std::string::npos) << text;
        EXPECT_EQ(text.find("hunter2secret"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace stowbench::test
