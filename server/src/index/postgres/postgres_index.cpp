#include "postgres_index.hpp"

#include "ascii_case.hpp"
#include "filter_clause.hpp"
#include "page_clause.hpp"
#include "version_order.hpp"

#include <charconv>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace stowbench {
namespace {

struct Clear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, Clear>;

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
    // 2: each version's sort key, so that a page of a list is read in
    // order from an index; the keys of existing records are filled in by
    // fillVersionKeys() in the same transaction.
    "ALTER TABLE packages ADD COLUMN version_key BYTEA;"
    "CREATE INDEX packages_by_package_version ON packages (package, version_key);"
    "CREATE INDEX packages_by_package_added ON packages (package, added_at COLLATE \"C\");",
    // 3: how many records each package has per os, distro and release, so
    // that a page's total does not count a large package's records one by
    // one; kept by a trigger in the transaction that changes the records,
    // and filled from the records there are in the step's own transaction.
    "CREATE TABLE package_counts ("
    " os TEXT NOT NULL, distro TEXT NOT NULL, release TEXT NOT NULL, package TEXT NOT NULL,"
    " records BIGINT NOT NULL,"
    " PRIMARY KEY (package, os, distro, release));"
    "CREATE FUNCTION stowbench_count_records() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " IF TG_OP IN ('DELETE', 'UPDATE') THEN"
    "  UPDATE package_counts SET records = records - 1 WHERE package = OLD.package AND os = OLD.os"
    "   AND distro = OLD.distro AND release = OLD.release;"
    "  DELETE FROM package_counts WHERE package = OLD.package AND os = OLD.os AND distro = OLD.distro"
    "   AND release = OLD.release AND records <= 0;"
    " END IF;"
    " IF TG_OP IN ('INSERT', 'UPDATE') THEN"
    "  INSERT INTO package_counts (os, distro, release, package, records)"
    "   VALUES (NEW.os, NEW.distro, NEW.release, NEW.package, 1)"
    "   ON CONFLICT (package, os, distro, release) DO UPDATE SET records = package_counts.records + 1;"
    " END IF;"
    " RETURN NULL;"
    " END $$;"
    "CREATE TRIGGER packages_counted AFTER INSERT OR DELETE OR UPDATE OF os, distro, release, package"
    " ON packages FOR EACH ROW EXECUTE FUNCTION stowbench_count_records();"
    "INSERT INTO package_counts (os, distro, release, package, records)"
    " SELECT os, distro, release, package, COUNT(*) FROM packages GROUP BY os, distro, release, package;",
    // 4: a page's indexes hold its whole order, ties included, in the order's
    // collation: with the leading columns alone every page of a large
    // package sorted each run of equal keys. They replace step 2's.
    "CREATE INDEX packages_page_by_version ON packages (package COLLATE \"C\", version_key DESC,"
    " os COLLATE \"C\", distro COLLATE \"C\", release COLLATE \"C\", filename COLLATE \"C\");"
    "CREATE INDEX packages_page_by_added ON packages (package COLLATE \"C\", added_at COLLATE \"C\" DESC,"
    " version_key DESC, os COLLATE \"C\", distro COLLATE \"C\", release COLLATE \"C\", filename COLLATE \"C\");"
    "DROP INDEX packages_by_package_version;"
    "DROP INDEX packages_by_package_added;",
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

// Whether a failed statement means the database is out of reach for now (a
// restart, a failover, a shutdown), rather than refusing the statement.
bool outOfReach(PGconn* connection, const PGresult* result) {
    if (PQstatus(connection) != CONNECTION_OK) return true;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (!state) return result == nullptr;
    const std::string_view code(state);
    // Class 08: connection exceptions. 57P01-57P03: shut down by the
    // administrator, a crash, or not accepting connections yet. 25006: a
    // read-only transaction, as on a standby after a failover. 53300: too
    // many connections.
    return code.starts_with("08") || code == "57P01" || code == "57P02" || code == "57P03" || code == "25006" ||
           code == "53300";
}

[[noreturn]] void fail(PGconn* connection, const PGresult* result, const std::string& what) {
    const std::string detail = "PostgreSQL index: " + what + ": " + errorText(connection);
    if (outOfReach(connection, result)) throw EngineUnavailable(Engine::Index, detail);
    throw std::runtime_error(detail);
}

// Runs one statement with text parameters; the SQL is always our own and
// every value travels as a parameter.
PgResult run(PGconn* connection, const std::string& sql, const std::vector<std::string>& params, const char* what) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::string& param : params) values.push_back(param.c_str());
    PgResult result(PQexecParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(connection, result.get(), what);
    return result;
}

std::vector<std::string> identity(const PackageRecord& r) {
    return {r.os, r.distro, r.release, r.package, r.version, r.filename};
}

std::vector<PackageRecord> readRecords(const PGresult* result) {
    std::vector<PackageRecord> records;
    const int rows = PQntuples(result);
    records.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        const auto field = [&](int column) { return std::string(PQgetvalue(result, row, column)); };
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

std::vector<PackageRecord> selectRecords(PGconn* connection, const RecordFilter& filter) {
    const FilterClause where = filterClause(filter, '$');
    const PgResult result =
        run(connection, std::string("SELECT ") + kColumns + " FROM packages" + where.sql, where.values, "select");
    return readRecords(result.get());
}

std::size_t countRecords(PGconn* connection, const RecordFilter& filter) {
    // The kept counts have no version; a filter on one counts the records.
    const FilterClause where = filterClause(filter, '$');
    const PgResult count = run(
        connection,
        (filter.version ? "SELECT COUNT(*) FROM packages" : "SELECT COALESCE(SUM(records), 0) FROM package_counts") +
            where.sql,
        where.values, "count");
    std::size_t total = 0;
    const std::string text = PQgetvalue(count.get(), 0, 0);
    std::from_chars(text.data(), text.data() + text.size(), total);
    return total;
}

}  // namespace

PostgresQuery postgresPageQuery(const RecordFilter& filter, RecordSort sort, std::size_t limit,
                                const std::optional<PackageRecord>& after) {
    const FilterClause where = postgresPageFilterClause(filter);
    const PageClause clause = pageClause(where, SqlDialect::Postgres, sort, limit, after);
    PostgresQuery query{std::string("SELECT ") + kColumns + " FROM packages" + where.sql + clause.sql, where.values};
    query.values.insert(query.values.end(), clause.values.begin(), clause.values.end());
    return query;
}

namespace {

RecordPage pageOfRecords(PGconn* connection, const RecordFilter& filter, RecordSort sort, std::size_t limit,
                         const std::optional<PackageRecord>& after) {
    // The count and the records of one snapshot: a commit between the two
    // statements changes neither.
    (void)run(connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, "begin");
    RecordPage page;
    page.total = countRecords(connection, filter);
    const PostgresQuery query = postgresPageQuery(filter, sort, limit, after);
    const PgResult result = run(connection, query.sql, query.values, "page");
    page.records = readRecords(result.get());
    (void)run(connection, "COMMIT", {}, "commit");
    // The query asks for one more than the page to learn whether more follow.
    page.more = page.records.size() > limit;
    if (page.more) page.records.resize(limit);
    return page;
}

std::string hexKey(const std::string& version) { return byteaText(versionSortKey(version)); }

// PostgreSQL's text form of an array of `values`, each element quoted.
std::string arrayText(const std::vector<std::string>& values) {
    std::string text = "{";
    for (const std::string& value : values) {
        if (text.size() > 1) text += ',';
        text += '"';
        for (const char c : value) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text + "}";
}

// Records without their version's sort key get it: those indexed before
// records carried one, and those a tool wrote straight into the table. One
// statement for all of them, since a statement per version reads the whole
// table once a version.
void fillVersionKeys(PGconn* connection) {
    const PgResult found =
        run(connection, "SELECT DISTINCT version FROM packages WHERE version_key IS NULL", {}, "read the versions");
    const int rows = PQntuples(found.get());
    if (rows == 0) return;
    std::vector<std::string> versions;
    std::vector<std::string> keys;
    versions.reserve(static_cast<std::size_t>(rows));
    keys.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        versions.emplace_back(PQgetvalue(found.get(), row, 0));
        keys.push_back(hexKey(versions.back()));
    }
    (void)run(connection,
              "UPDATE packages SET version_key = missing.key"
              " FROM unnest($1::text[], $2::bytea[]) AS missing (version, key)"
              " WHERE packages.version = missing.version AND packages.version_key IS NULL",
              {arrayText(versions), arrayText(keys)}, "add the version keys");
}

bool insertRecord(PGconn* connection, const PackageRecord& r) {
    std::vector<std::string> values = identity(r);
    values.insert(values.end(), {r.checksumFilename, r.sha256, std::to_string(r.size), r.addedAt, hexKey(r.version)});
    // A racing insert of the same identity waits here until the other
    // transaction ends, then finds the conflict.
    const PgResult result = run(connection,
                                std::string("INSERT INTO packages (") + kColumns +
                                    ", version_key) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11::bytea)"
                                    " ON CONFLICT ON CONSTRAINT packages_identity DO NOTHING",
                                values, "insert");
    return std::string_view(PQcmdTuples(result.get())) == "1";
}

void removeRecord(PGconn* connection, const PackageRecord& r) {
    (void)run(connection, std::string("DELETE FROM packages WHERE ") + kWhereSameIdentity, identity(r), "delete");
}

// How long a transaction whose COMMIT was cut waits for the database to say
// whether it took effect; a restart takes a few seconds.
constexpr auto kCommitOutcomeWait = std::chrono::seconds(15);

}  // namespace

// Keeps what it did, so that a transaction cut by a restart can be run once
// more on a fresh connection: nothing of it stood, and its changes are
// simple enough to replay.
class PostgresIndex::WriteTransaction : public RecordIndex::Transaction {
public:
    explicit WriteTransaction(PostgresIndex& index) : index_(index) {
        try {
            open(index_.lease());
        } catch (const EngineUnavailable&) {
            // A pooled connection that a restart cut: nothing of this
            // transaction happened yet, so a fresh one is no retry.
            if (!lease_ || !lease_->pooled()) throw;
            index_.dropIdle();
            open(index_.lease());
        }
    }
    ~WriteTransaction() override {
        // A failed rollback leaves the connection broken, and a broken
        // connection is never pooled again.
        if (!done_ && lease_) PgResult(PQexec(lease_->get(), "ROLLBACK"));
    }

    bool insert(const PackageRecord& r) override {
        const bool inserted = retrying([&] { return insertRecord(lease_->get(), r); });
        steps_.push_back({Step::Insert, r, inserted});
        return inserted;
    }

    void remove(const PackageRecord& r) override {
        retrying([&] {
            removeRecord(lease_->get(), r);
            return true;
        });
        steps_.push_back({Step::Remove, r, true});
    }

    std::vector<PackageRecord> select(const RecordFilter& filter) override {
        return retrying([&] { return selectRecords(lease_->get(), filter); });
    }

    void commit() override {
        while (true) {
            try {
                (void)run(lease_->get(), "COMMIT", {}, "commit");
                done_ = true;
                return;
            } catch (const EngineUnavailable& e) {
                const std::optional<std::string> outcome = outcomeOfCut();
                if (outcome == "committed") {
                    done_ = true;
                    return;
                }
                if (outcome != "aborted") {
                    throw CommitOutcomeUnknown(e.detail() + "; whether the commit took effect is unknown");
                }
                if (retried_) throw EngineUnavailable(Engine::Index, e.detail() + "; the transaction did not commit");
                index_.dropIdle();
                reopen();
            }
        }
    }

private:
    // Runs a statement of the transaction; when the connection was cut,
    // the transaction is gone with it and is made again once.
    template <typename Work>
    std::invoke_result_t<Work> retrying(Work work) {
        try {
            return work();
        } catch (const EngineUnavailable&) {
            if (retried_ || PQstatus(lease_->get()) == CONNECTION_OK) throw;
            index_.dropIdle();
            reopen();
            return work();
        }
    }

    struct Step {
        enum Kind { Insert, Remove } kind;
        PackageRecord record;
        bool inserted;
    };

    void open(std::unique_ptr<Lease> lease) {
        lease_ = std::move(lease);
        (void)run(lease_->get(), "BEGIN", {}, "begin");
        const PgResult id = run(lease_->get(), "SELECT txid_current()::text", {}, "begin");
        transactionId_ = PQgetvalue(id.get(), 0, 0);
    }

    // A fresh connection with this transaction's changes made again.
    void reopen() {
        retried_ = true;
        if (lease_) PgResult(PQexec(lease_->get(), "ROLLBACK"));
        lease_.reset();
        open(index_.lease());
        for (const Step& step : steps_) {
            if (step.kind == Step::Remove) {
                removeRecord(lease_->get(), step.record);
            } else if (insertRecord(lease_->get(), step.record) != step.inserted) {
                // Another server took the record meanwhile, or let it go.
                throw std::runtime_error(
                    "PostgreSQL index: the transaction cut by the database's restart could not "
                    "be made again: the records changed meanwhile");
            }
        }
    }

    // What became of this transaction after its COMMIT was cut: "committed",
    // "aborted", "in progress", or nothing when the database cannot tell
    // within a bounded time.
    std::optional<std::string> outcomeOfCut() {
        const auto deadline = std::chrono::steady_clock::now() + kCommitOutcomeWait;
        index_.dropIdle();
        while (true) {
            try {
                const std::unique_ptr<Lease> held = index_.lease();
                const PgResult status =
                    run(held->get(), "SELECT txid_status($1::bigint)", {transactionId_}, "transaction status");
                if (PQgetisnull(status.get(), 0, 0)) return std::nullopt;
                return std::string(PQgetvalue(status.get(), 0, 0));
            } catch (const EngineUnavailable&) {
                if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        }
    }

    PostgresIndex& index_;
    std::unique_ptr<Lease> lease_;
    std::string transactionId_;
    std::vector<Step> steps_;
    bool retried_ = false;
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
    // A bound on connecting unless the URI sets its own: the URI's keywords
    // come later and win.
    const char* const keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* const values[] = {"10", uri_.c_str(), nullptr};
    Connection connection;
    for (int attempt = 1;; ++attempt) {
        connection.reset(PQconnectdbParams(keywords, values, 1));
        if (!connection) throw std::bad_alloc();
        if (PQstatus(connection.get()) == CONNECTION_OK) break;
        const std::string detail = "PostgreSQL index: cannot connect: " + errorText(connection.get());
        // A database that is down or still starting will take us by itself
        // later; one that answers but refused us (a password, a missing
        // database) will not change its mind. One that was still starting
        // when we tried may answer by the time we ask, hence a second try.
        if (PQpingParams(keywords, values, 1) != PQPING_OK) throw EngineUnavailable(Engine::Index, detail);
        if (attempt == 2) throw std::runtime_error(detail);
    }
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
            return std::make_unique<Lease>(*this, std::move(connection), true);
        }
    }
    return std::make_unique<Lease>(*this, connect(), false);
}

void PostgresIndex::dropIdle() {
    std::vector<Connection> dropped;
    {
        const std::scoped_lock lock(poolMutex_);
        dropped.swap(idle_);
    }
}

template <typename Read>
auto PostgresIndex::readWithRetry(Read read) {
    std::unique_ptr<Lease> held = lease();
    try {
        return read(held->get());
    } catch (const EngineUnavailable&) {
        if (PQstatus(held->get()) == CONNECTION_OK && !held->pooled()) throw;
        held.reset();
        dropIdle();
        held = lease();
        return read(held->get());
    }
}

void PostgresIndex::migrate() {
    const std::unique_ptr<Lease> held = lease();
    PGconn* connection = held->get();
    (void)run(connection, "BEGIN", {}, "begin");
    try {
        (void)run(connection, "SELECT pg_advisory_xact_lock($1::bigint)", {kSchemaLockKey}, "lock the schema");
        (void)run(connection, "CREATE TABLE IF NOT EXISTS stowbench_schema (version INTEGER NOT NULL)", {},
                  "create the schema table");
        const PgResult found = run(connection, "SELECT version FROM stowbench_schema", {}, "read the schema version");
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
            const PgResult result(PQexec(connection, kMigrations[step]));
            if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
                fail(connection, result.get(), "schema step " + std::to_string(step + 1));
            }
        }
        fillVersionKeys(connection);
        (void)run(connection, "UPDATE stowbench_schema SET version = $1", {std::to_string(kSchemaVersion)},
                  "record the schema version");
        (void)run(connection, "COMMIT", {}, "commit the schema");
    } catch (...) {
        PgResult(PQexec(connection, "ROLLBACK"));
        throw;
    }
}

std::unique_ptr<RecordIndex::Transaction> PostgresIndex::beginWrite() {
    return std::make_unique<WriteTransaction>(*this);
}

std::vector<PackageRecord> PostgresIndex::select(const RecordFilter& filter) {
    return readWithRetry([&](PGconn* connection) { return selectRecords(connection, filter); });
}

RecordPage PostgresIndex::page(const RecordFilter& filter, RecordSort sort, std::size_t limit,
                               const std::optional<PackageRecord>& after) {
    return readWithRetry([&](PGconn* connection) { return pageOfRecords(connection, filter, sort, limit, after); });
}

std::vector<std::string> PostgresIndex::distinct(const std::string& column, const RecordFilter& filter) {
    return distinctValues(column, filter, std::nullopt);
}

std::vector<std::string> PostgresIndex::packageNames(const RecordFilter& filter, const std::string_view part) {
    return distinctValues("package", filter, part);
}

std::vector<std::string> PostgresIndex::distinctValues(const std::string& column, const RecordFilter& filter,
                                                       const std::optional<std::string_view> part) {
    // As in SQLite: the kept counts hold each identity once.
    FilterClause where = filterClause(filter, '$', identityColumn(column));
    if (part) {
        // The server's rule byte for byte: lower() under "C" folds ASCII
        // letters alone, and the part travels as bytes, since it need not
        // be whole UTF-8 characters (a text parameter would be refused).
        where.values.push_back(byteaText(foldAsciiCase(*part)));
        where.sql += " AND position($" + std::to_string(where.values.size()) + "::bytea IN textsend(lower(" + column +
                     " COLLATE \"C\"))) > 0";
    }
    const std::string table = filter.version ? " FROM packages" : " FROM package_counts";
    return readWithRetry([&](PGconn* connection) {
        const PgResult result =
            run(connection, "SELECT DISTINCT " + column + table + where.sql, where.values, "select");
        std::vector<std::string> values;
        for (int row = 0; row < PQntuples(result.get()); ++row) values.emplace_back(PQgetvalue(result.get(), row, 0));
        return values;
    });
}

void PostgresIndex::refreshStatistics() {
    readWithRetry([](PGconn* connection) {
        (void)run(connection, "ANALYZE packages", {}, "analyze");
        return true;
    });
}

}  // namespace stowbench
