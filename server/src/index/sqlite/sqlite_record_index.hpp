#pragma once

#include "record_index.hpp"
#include "sqlite_connection.hpp"

#include <filesystem>
#include <mutex>

namespace stowbench {

// The default index: one SQLite file beside the package folders. Its one
// connection is used by one thread at a time; a write transaction holds it
// from begin to end.
class SqliteRecordIndex : public RecordIndex {
public:
    explicit SqliteRecordIndex(const std::filesystem::path& dbFile);

    [[nodiscard]] std::unique_ptr<Transaction> beginWrite() override;
    [[nodiscard]] std::vector<PackageRecord> select(const RecordFilter& filter) override;
    [[nodiscard]] RecordPage page(const RecordFilter& filter, RecordSort sort, std::size_t limit,
                                  const std::optional<PackageRecord>& after) override;
    [[nodiscard]] std::vector<std::string> distinct(const std::string& column, const RecordFilter& filter) override;
    void refreshStatistics() override;

private:
    class WriteTransaction;
    std::mutex mutex_;
    SqliteConnection index_;
};

}  // namespace stowbench
