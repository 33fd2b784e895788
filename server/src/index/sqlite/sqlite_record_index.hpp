#pragma once

#include "record_index.hpp"
#include "sqlite_connection.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace stowbench {

// The default index: one SQLite file beside the package folders. Writes go
// through one connection, which a write transaction holds from begin to
// end; reads take a connection of their own from a small pool, so lists
// are read side by side and never wait for a write (each sees the last
// commit before it began).
class SqliteRecordIndex : public RecordIndex {
public:
    explicit SqliteRecordIndex(const std::filesystem::path& dbFile);
    ~SqliteRecordIndex() override;

    [[nodiscard]] std::unique_ptr<Transaction> beginWrite() override;
    [[nodiscard]] std::vector<PackageRecord> select(const RecordFilter& filter) override;
    [[nodiscard]] RecordPage page(const RecordFilter& filter, RecordSort sort, std::size_t limit,
                                  const std::optional<PackageRecord>& after) override;
    [[nodiscard]] std::vector<std::string> distinct(const std::string& column, const RecordFilter& filter) override;
    [[nodiscard]] std::vector<std::string> packageNames(const RecordFilter& filter, std::string_view part) override;
    void refreshStatistics() override;

private:
    class WriteTransaction;
    class ReadLease;
    const std::filesystem::path dbFile_;
    std::mutex writeMutex_;
    SqliteConnection writer_;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<SqliteConnection>> idleReaders_;
};

}  // namespace stowbench
