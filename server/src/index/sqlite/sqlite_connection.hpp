#pragma once

#include "package_record.hpp"
#include "record_index.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

// The index file is not a sound SQLite database.
class IndexDamaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a connection to the index is for. In WAL mode readers see the last
// commit and never wait for the writer, so the index keeps one writer and
// reads on connections of their own.
enum class SqliteRole {
    // Opens (or creates) the index and runs SQLite's quick check on it
    // first, then brings the schema up to date.
    Writer,
    // Reads an index a writer has opened; refuses to change it.
    Reader,
};

// The SQLite index of stored packages, in WAL mode. One connection; the
// owner serialises its use.
class SqliteConnection {
public:
    // Throws IndexDamaged when the file is no sound database.
    explicit SqliteConnection(const std::filesystem::path& dbFile, SqliteRole role = SqliteRole::Writer);

    void beginImmediate();
    void commit();
    void rollback() noexcept;

    // False when a record with the same identity (os, distro, release,
    // package, version, filename) exists.
    [[nodiscard]] bool insert(const PackageRecord& record);
    void remove(const PackageRecord& record);

    [[nodiscard]] std::vector<PackageRecord> select(const RecordFilter& filter);
    // The count and the records of one snapshot: a commit between them
    // changes neither.
    [[nodiscard]] RecordPage page(const RecordFilter& filter, RecordSort sort, std::size_t limit,
                                  const std::optional<PackageRecord>& after);
    // Distinct non-empty values of one identity column, narrowed by `filter`.
    [[nodiscard]] std::vector<std::string> distinct(const std::string& column, const RecordFilter& filter);
    // The package names of `filter` in which `part` occurs, ASCII letters
    // in any case (RecordIndex::packageNames).
    [[nodiscard]] std::vector<std::string> packageNames(const RecordFilter& filter, std::string_view part);

    // Brings the query planner's statistics up to date (after bulk changes).
    void refreshStatistics();

private:
    struct Close {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    void exec(const char* sql);
    void quickCheck(const std::filesystem::path& dbFile);
    void addVersionKeys();
    void addRecordCounts();
    [[nodiscard]] std::size_t count(const RecordFilter& filter);
    [[nodiscard]] std::vector<std::string> distinctValues(const std::string& column, const RecordFilter& filter,
                                                          std::optional<std::string_view> part);
    std::unique_ptr<sqlite3, Close> db_;
};

}  // namespace stowbench
