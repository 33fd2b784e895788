/*
 * Shares one SQLite index among threads by guarding whole connections. beginWrite hands out a
 * transaction that keeps writeMutex_ locked for its entire life, and refreshStatistics takes the
 * same mutex, so a thread that still holds a transaction must call neither. Reads run on a leased
 * connection; readersMutex_ covers the moves in and out of the pool, not the query itself.
 */
#include "sqlite_record_index.hpp"

namespace stowbench {
namespace {

// Readers kept open between requests; more are opened while more threads
// read at once, and closed after.
constexpr std::size_t kMaxIdleReaders = 8;

}  // namespace

// Ties the lock and the SQL transaction to one object. It refers to the index's mutex and
// connection, so it must end before the index does, and on the thread that began it, because a
// std::mutex must be unlocked by its owner.
class SqliteRecordIndex::WriteTransaction : public RecordIndex::Transaction {
public:
    WriteTransaction(std::mutex& mutex, SqliteConnection& index) : lock_(mutex), index_(index) {
        index_.beginImmediate();
    }
    ~WriteTransaction() override {
        // Members are destroyed after this body, so lock_ is still held and the next writer cannot
        // begin before the rollback. A commit that threw lands here too, as committed_ was not yet
        // set.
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

// A reader of the pool for one call, handed back when it ends.
class SqliteRecordIndex::ReadLease {
public:
    explicit ReadLease(SqliteRecordIndex& index) : index_(index) {
        {
            const std::scoped_lock lock(index_.readersMutex_);
            if (!index_.idleReaders_.empty()) {
                reader_ = std::move(index_.idleReaders_.back());
                index_.idleReaders_.pop_back();
            }
        }
        // Opened after the lock is released, so other reads are not held up meanwhile.
        if (!reader_) reader_ = std::make_unique<SqliteConnection>(index_.dbFile_, SqliteRole::Reader);
    }
    ~ReadLease() {
        const std::scoped_lock lock(index_.readersMutex_);
        // With the pool full, reader_ stays here and its connection closes with the lease.
        if (index_.idleReaders_.size() < kMaxIdleReaders) index_.idleReaders_.push_back(std::move(reader_));
    }
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;

    SqliteConnection* operator->() const { return reader_.get(); }

private:
    SqliteRecordIndex& index_;
    std::unique_ptr<SqliteConnection> reader_;
};

SqliteRecordIndex::SqliteRecordIndex(const std::filesystem::path& dbFile) : dbFile_(dbFile), writer_(dbFile) {}

SqliteRecordIndex::~SqliteRecordIndex() = default;

std::unique_ptr<RecordIndex::Transaction> SqliteRecordIndex::beginWrite() {
    return std::make_unique<WriteTransaction>(writeMutex_, writer_);
}

std::vector<PackageRecord> SqliteRecordIndex::select(const RecordFilter& filter) {
    return ReadLease(*this)->select(filter);
}

RecordPage SqliteRecordIndex::page(const RecordFilter& filter, RecordSort sort, std::size_t limit,
                                   const std::optional<PackageRecord>& after) {
    return ReadLease(*this)->page(filter, sort, limit, after);
}

std::vector<std::string> SqliteRecordIndex::distinct(const std::string& column, const RecordFilter& filter) {
    return ReadLease(*this)->distinct(column, filter);
}

std::vector<std::string> SqliteRecordIndex::packageNames(const RecordFilter& filter, const std::string_view part) {
    return ReadLease(*this)->packageNames(filter, part);
}

void SqliteRecordIndex::refreshStatistics() {
    const std::scoped_lock lock(writeMutex_);
    writer_.refreshStatistics();
}

}  // namespace stowbench
