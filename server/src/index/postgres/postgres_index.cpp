#include "postgres_index.hpp"

#include <charconv>
#include <stdexcept>

namespace stowbench {
namespace {

struct Clear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, Clear>;

// Connections kept open between requests; more are opened under load.
constexpr std::size_t kMaxIdleConnections = 16;
// Any fixed number: instances starting together take turns at the schema.
constexpr const char* kSchemaLockKey = "7302414711";

// Each step brings the schema from its position in the list to the next
// version; steps are never edited once released, only appended.
constexpr const char* kMigrations[] = {
    // 1: the records. Distro and release are '' (never NULL) for windows so
    // that the identity constraint treats two windows uploads of one file as
    // the same record.
    "CREATE TABLE packages ("
    " id BIGSERIAL PRIMARY KEY,"
    " os TEXT NOT NULL, distro TEXT NOT NULL, release TEXT NOT NULL,"
    " package TEXT NOT NULL, version TEXT NOT NULL, filename TEXT NOT NULL,"
    " checksum_filename TEXT NOT NULL, sha256 TEXT NOT NULL,"
    " size BIGINT NOT NULL, added_at TEXT NOT NULL,"
    " CONSTRAINT packages_identity UNIQUE (os, distro, release, package, version, filename));"
    "CREATE INDEX packages_by_package ON packages (package);"
    "CREATE INDEX packages_by_os_package ON packages (os, package);"
    "CREATE INDEX packages_by_distro ON packages (distro);"
    "CREATE INDEX packages_by_release ON packages (release);",
};
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

constexpr const char* kColumns =
    "os, distro, release, package, version, filename, checksum_filename, sha256, size, added_at";
constexpr const char* kWhereSameIdentity =
    "os = $1 AND distro = $2 AND release = $3 AND package = $4 AND version = $5 AND filename = $6";

std::string errorText(PGconn* connection) {
    std::string text = PQerrorMessage(connection);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

[[noreturn]] void fail(PGconn* connection, const std::string& what) {
    throw std::runtime_error("PostgreSQL index: " + what + ": " + errorText(connection));
}

// Runs one statement with text parameters; the SQL is always our own and
// every value travels as a parameter.
Result run(PGconn* connection, const std::string& sql, const std::vector<std::string>& params, const char* what) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::string& param : params) values.push_back(param.c_str());
    Result result(PQexecParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(connection, what);
    return result;
}

std::vector<std::string> identity(const PackageRecord& r) {
    return {r.os, r.distro, r.release, r.package, r.version, r.filename};
}

std::vector<PackageRecord> selectRecords(PGconn* connection, const RecordFilter& filter) {
    const FilterClause where = filterClause(filter, '$');
    const Result result =
        run(connection, std::string("SELECT ") + kColumns + " FROM packages" + where.sql, where.values, "select");
    std::vector<PackageRecord> records;
    const int rows = PQntuples(result.get());
    records.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        const auto field = [&](int column) { return std::string(PQgetvalue(result.get(), row, column)); };
        PackageRecord r;
        r.os = field(0);
        r.distro = field(1);
        r.release = field(2);
        r.package = field(3);
        r.version = field(4);
        r.filename = field(5);
        r.checksumFilename = field(6);
        r.sha256 = field(7);
        const std::string size = field(8);
        std::from_chars(size.data(), size.data() + size.size(), r.size);
        r.addedAt = field(9);
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace

class PostgresIndex::WriteTransaction : public RecordIndex::Transaction {
public:
    explicit WriteTransaction(std::unique_ptr<Lease> lease) : lease_(std::move(lease)) {
        run(lease_->get(), "BEGIN", {}, "begin");
    }
    ~WriteTransaction() override {
        // A failed rollback leaves the connection broken, and a broken
        // connection is never pooled again.
        if (!done_) Result(PQexec(lease_->get(), "ROLLBACK"));
    }

    bool insert(const PackageRecord& r) override {
        std::vector<std::string> values = identity(r);
        values.insert(values.end(), {r.checksumFilename, r.sha256, std::to_string(r.size), r.addedAt});
        // A racing insert of the same identity waits here until the other
        // transaction ends, then finds the conflict.
        const Result result = run(lease_->get(),
                                  std::string("INSERT INTO packages (") + kColumns +
                                      ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"
                                      " ON CONFLICT ON CONSTRAINT packages_identity DO NOTHING",
                                  values, "insert");
        return std::string_view(PQcmdTuples(result.get())) == "1";
    }

    void remove(const PackageRecord& r) override {
        (void)run(lease_->get(), std::string("DELETE FROM packages WHERE ") + kWhereSameIdentity, identity(r),
                  "delete");
    }

    std::vector<PackageRecord> select(const RecordFilter& filter) override {
        return selectRecords(lease_->get(), filter);
    }

    void commit() override {
        (void)run(lease_->get(), "COMMIT", {}, "commit");
        done_ = true;
    }

private:
    std::unique_ptr<Lease> lease_;
    bool done_ = false;
};

PostgresIndex::Lease::~Lease() {
    if (PQstatus(connection_.get()) != CONNECTION_OK || PQtransactionStatus(connection_.get()) != PQTRANS_IDLE) return;
    const std::scoped_lock lock(index_.poolMutex_);
    if (index_.idle_.size() < kMaxIdleConnections) index_.idle_.push_back(std::move(connection_));
}

PostgresIndex::PostgresIndex(std::string uri) : uri_(std::move(uri)) { migrate(); }

PostgresIndex::~PostgresIndex() = default;

PostgresIndex::Connection PostgresIndex::connect() const {
    Connection connection(PQconnectdb(uri_.c_str()));
    if (!connection) throw std::bad_alloc();
    if (PQstatus(connection.get()) != CONNECTION_OK) fail(connection.get(), "cannot connect");
    // Warnings of the server (such as "relation exists") are no concern of
    // the requests that caused them.
    PQsetNoticeProcessor(
        connection.get(), [](void*, const char*) {}, nullptr);
    return connection;
}

std::unique_ptr<PostgresIndex::Lease> PostgresIndex::lease() {
    {
        const std::scoped_lock lock(poolMutex_);
        if (!idle_.empty()) {
            Connection connection = std::move(idle_.back());
            idle_.pop_back();
            return std::make_unique<Lease>(*this, std::move(connection));
        }
    }
    return std::make_unique<Lease>(*this, connect());
}

void PostgresIndex::migrate() {
    const std::unique_ptr<Lease> held = lease();
    PGconn* connection = held->get();
    (void)run(connection, "BEGIN", {}, "begin");
    try {
        (void)run(connection, "SELECT pg_advisory_xact_lock($1::bigint)", {kSchemaLockKey}, "lock the schema");
        (void)run(connection, "CREATE TABLE IF NOT EXISTS stowbench_schema (version INTEGER NOT NULL)", {},
                  "create the schema table");
        const Result found = run(connection, "SELECT version FROM stowbench_schema", {}, "read the schema version");
        int version = 0;
        if (PQntuples(found.get()) == 0) {
            (void)run(connection, "INSERT INTO stowbench_schema (version) VALUES (0)", {}, "start the schema");
        } else {
            const std::string text = PQgetvalue(found.get(), 0, 0);
            std::from_chars(text.data(), text.data() + text.size(), version);
        }
        if (version > kSchemaVersion) {
            throw std::runtime_error("PostgreSQL index: the schema is at version " + std::to_string(version) +
                                     ", newer than this server knows (" + std::to_string(kSchemaVersion) +
                                     "); run a newer stowbench-server");
        }
        for (int step = version; step < kSchemaVersion; ++step) {
            // Several statements in one string: only the simple query
            // protocol takes that, and the steps carry no values.
            const Result result(PQexec(connection, kMigrations[step]));
            if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
                fail(connection, "schema step " + std::to_string(step + 1));
            }
        }
        (void)run(connection, "UPDATE stowbench_schema SET version = $1", {std::to_string(kSchemaVersion)},
                  "record the schema version");
        (void)run(connection, "COMMIT", {}, "commit the schema");
    } catch (...) {
        Result(PQexec(connection, "ROLLBACK"));
        throw;
    }
}

std::unique_ptr<RecordIndex::Transaction> PostgresIndex::beginWrite() {
    return std::make_unique<WriteTransaction>(lease());
}

std::vector<PackageRecord> PostgresIndex::select(const RecordFilter& filter) {
    return selectRecords(lease()->get(), filter);
}

std::vector<std::string> PostgresIndex::distinct(const std::string& column, const RecordFilter& filter) {
    if (!isIdentityColumn(column)) throw std::invalid_argument("not an identity column: " + column);
    const FilterClause where = filterClause(filter, '$', column);
    const std::unique_ptr<Lease> held = lease();
    const Result result =
        run(held->get(), "SELECT DISTINCT " + column + " FROM packages" + where.sql, where.values, "select");
    std::vector<std::string> values;
    for (int row = 0; row < PQntuples(result.get()); ++row) values.emplace_back(PQgetvalue(result.get(), row, 0));
    return values;
}

std::string PostgresIndex::integrityCheck() {
    const std::unique_ptr<Lease> held = lease();
    (void)run(held->get(), "SELECT count(*) FROM packages", {}, "integrity check");
    return "ok";
}

void PostgresIndex::refreshStatistics() {
    const std::unique_ptr<Lease> held = lease();
    (void)run(held->get(), "ANALYZE packages", {}, "analyze");
}

}  // namespace stowbench
