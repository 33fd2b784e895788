#include "sqlite_record_index.hpp"

namespace stowbench {

class SqliteRecordIndex::WriteTransaction : public RecordIndex::Transaction {
public:
    WriteTransaction(std::mutex& mutex, SqliteConnection& index) : lock_(mutex), index_(index) {
        index_.beginImmediate();
    }
    ~WriteTransaction() override {
        if (!committed_) index_.rollback();
    }
    bool insert(const PackageRecord& record) override { return index_.insert(record); }
    void remove(const PackageRecord& record) override { index_.remove(record); }
    std::vector<PackageRecord> select(const RecordFilter& filter) override { return index_.select(filter); }
    void commit() override {
        index_.commit();
        committed_ = true;
    }

private:
    std::unique_lock<std::mutex> lock_;
    SqliteConnection& index_;
    bool committed_ = false;
};

SqliteRecordIndex::SqliteRecordIndex(const std::filesystem::path& dbFile) : index_(dbFile) {}

std::unique_ptr<RecordIndex::Transaction> SqliteRecordIndex::beginWrite() {
    return std::make_unique<WriteTransaction>(mutex_, index_);
}

std::vector<PackageRecord> SqliteRecordIndex::select(const RecordFilter& filter) {
    const std::scoped_lock lock(mutex_);
    return index_.select(filter);
}

RecordPage SqliteRecordIndex::page(const RecordFilter& filter, RecordSort sort, std::size_t limit,
                                   const std::optional<PackageRecord>& after) {
    const std::scoped_lock lock(mutex_);
    return index_.page(filter, sort, limit, after);
}

std::vector<std::string> SqliteRecordIndex::distinct(const std::string& column, const RecordFilter& filter) {
    const std::scoped_lock lock(mutex_);
    return index_.distinct(column, filter);
}

void SqliteRecordIndex::refreshStatistics() {
    const std::scoped_lock lock(mutex_);
    index_.refreshStatistics();
}

}  // namespace stowbench
