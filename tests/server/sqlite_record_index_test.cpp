// The SQLite index: reads beside writes, and the totals and options it keeps.
#include "sqlite_record_index.hpp"

#include "record_index_checks.hpp"
#include "temporary_folder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>

namespace stowbench::test {
namespace {

using namespace std::chrono_literals;

class SqliteRecordIndexTest : public ::testing::Test {
protected:
    TemporaryFolder temp;
    const std::filesystem::path file = temp.path() / "index.sqlite3";
};

TEST_F(SqliteRecordIndexTest, TotalsAndOptionsMatchTheRecords) {
    SqliteRecordIndex index(file);
    expectTotalsAndOptionsMatchRecords(index);
}

TEST_F(SqliteRecordIndexTest, PackageNamesFollowTheRule) {
    SqliteRecordIndex index(file);
    expectPackageNamesFollowTheRule(index);
}

TEST_F(SqliteRecordIndexTest, ReadersSeeWholeTransactions) {
    SqliteRecordIndex index(file);
    expectReadersSeeWholeTransactions(index);
}

TEST_F(SqliteRecordIndexTest, AListIsReadWhileAWriteIsOpen) {
    SqliteRecordIndex index(file);
    PackageRecord r{"windows",
                    "",
                    "",
                    "tool",
                    "1.0",
                    "tool.msi",
                    "tool.msi.checksum",
                    std::string(64, 'a'),
                    7,
                    "2026-01-01T00:00:00Z"};
    {
        const auto first = index.beginWrite();
        ASSERT_TRUE(first->insert(r));
        first->commit();
    }
    auto open = index.beginWrite();
    r.version = "2.0";
    ASSERT_TRUE(open->insert(r));
    // An upload waiting on a slow disk between its insert and its commit
    // holds the writer; a list does not wait for it.
    auto listed = std::async(std::launch::async,
                             [&] { return index.page({.package = "tool"}, RecordSort::Version, 10, std::nullopt); });
    if (listed.wait_for(5s) != std::future_status::ready) {
        open.reset();
        FAIL() << "the list waited for the write";
    }
    const RecordPage before = listed.get();
    EXPECT_EQ(before.total, 1u);
    ASSERT_EQ(before.records.size(), 1u);
    EXPECT_EQ(before.records[0].version, "1.0");
    open->commit();
    EXPECT_EQ(index.page({.package = "tool"}, RecordSort::Version, 10, std::nullopt).total, 2u);
}

// Records written by another program (the sqlite3 tool, a server of an
// earlier release on the same file) are counted all the same.
TEST_F(SqliteRecordIndexTest, RecordsWrittenByAnotherProgramAreCounted) {
    { SqliteRecordIndex created(file); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const char* sql =
        "INSERT INTO packages (os, distro, release, package, version, filename, checksum_filename, sha256, size,"
        " added_at) VALUES ('linux', 'debian', '12', 'tool', '1.0', 'a.deb', 'a.deb.checksum', '', 7, ''),"
        " ('linux', 'debian', '12', 'tool', '1.1', 'b.deb', 'b.deb.checksum', '', 7, ''),"
        " ('linux', 'debian', '13', 'tool', '1.1', 'b.deb', 'b.deb.checksum', '', 7, '');"
        "DELETE FROM packages WHERE version = '1.0';"
        "UPDATE packages SET release = '14' WHERE release = '13';";
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK);
    SqliteRecordIndex index(file);
    EXPECT_EQ(index.page({.package = "tool"}, RecordSort::Version, 10, std::nullopt).total, 2u);
    EXPECT_EQ(index.page({.release = "14", .package = "tool"}, RecordSort::Version, 10, std::nullopt).total, 1u);
    EXPECT_EQ(index.page({.release = "13", .package = "tool"}, RecordSort::Version, 10, std::nullopt).total, 0u);
}

}  // namespace
}  // namespace stowbench::test
