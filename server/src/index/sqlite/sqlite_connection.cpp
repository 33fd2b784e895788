#include "sqlite_connection.hpp"

#include "ascii_case.hpp"
#include "engine_unavailable.hpp"
#include "filter_clause.hpp"
#include "page_clause.hpp"
#include "service_error.hpp"
#include "version_order.hpp"

namespace stowbench {
namespace {

struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Another process holding the index file past the busy timeout (a backup,
// a tool with a write open) passes: the client is told to try again, as for
// any engine out of reach, and the text stays in the log.
[[noreturn]] void throwFailure(int code, const std::string& text) {
    code &= 0xFF;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) throw EngineUnavailable(Engine::Index, text);
    throw ServiceError(500, text);
}

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throwFailure(sqlite3_errcode(db), "index database: " + what + ": " + sqlite3_errmsg(db));
}

Statement prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) fail(db, "prepare");
    return Statement(raw);
}

void bind(sqlite3* db, sqlite3_stmt* statement, int index, const std::string& text) {
    if (sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        fail(db, "bind");
    }
}

void bindBytes(sqlite3* db, sqlite3_stmt* statement, int index, const std::string& bytes) {
    if (sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        fail(db, "bind");
    }
}

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

constexpr const char* kSelectRecords =
    "SELECT os, distro, release, package, version, filename, checksum_filename, sha256, size, added_at"
    " FROM packages";

// The records a statement of kSelectRecords yields; room for `expected`
// of them is made at once.
std::vector<PackageRecord> readRecords(sqlite3* db, sqlite3_stmt* statement, std::size_t expected = 0) {
    std::vector<PackageRecord> records;
    records.reserve(expected);
    int rc = 0;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        PackageRecord r;
        r.os = columnText(statement, 0);
        r.distro = columnText(statement, 1);
        r.release = columnText(statement, 2);
        r.package = columnText(statement, 3);
        r.version = columnText(statement, 4);
        r.filename = columnText(statement, 5);
        r.checksumFilename = columnText(statement, 6);
        r.sha256 = columnText(statement, 7);
        r.size = static_cast<std::uint64_t>(sqlite3_column_int64(statement, 8));
        r.addedAt = columnText(statement, 9);
        records.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) fail(db, "select");
    return records;
}

// The WHERE condition that picks the record with the identity bound by
// bindIdentity.
constexpr const char* kWhereSameIdentity =
    "os = ?1 AND distro = ?2 AND release = ?3 AND package = ?4 AND version = ?5 AND filename = ?6";

void bindIdentity(sqlite3* db, sqlite3_stmt* statement, const PackageRecord& r) {
    bind(db, statement, 1, r.os);
    bind(db, statement, 2, r.distro);
    bind(db, statement, 3, r.release);
    bind(db, statement, 4, r.package);
    bind(db, statement, 5, r.version);
    bind(db, statement, 6, r.filename);
}

// contains_ignoring_ascii_case(text, part): the server's own rule for a
// package name that `q` narrows, so that SQLite applies it byte for byte
// (its lower() and LIKE fold other letters too when built with ICU). Bytes
// are read as they are stored, whatever their type.
void containsIgnoringAsciiCaseFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    const auto bytes = [](sqlite3_value* value) {
        const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
        return std::string_view(data ? data : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
    };
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_int(context, containsIgnoringAsciiCase(bytes(arguments[0]), bytes(arguments[1])) ? 1 : 0);
}

}  // namespace

SqliteConnection::SqliteConnection(const std::filesystem::path& dbFile, const SqliteRole role) {
    const bool writer = role == SqliteRole::Writer;
    sqlite3* raw = nullptr;
    // NOFOLLOW: the index is never reached through a link. A reader opens
    // the file read-write all the same: WAL readers write to the shared
    // memory file; query_only below keeps it from changing the index.
    const int rc = sqlite3_open_v2(
        dbFile.c_str(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW | (writer ? SQLITE_OPEN_CREATE : 0),
        nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) fail(raw, "cannot open " + dbFile.string());
    sqlite3_busy_timeout(db_.get(), 10000);
    if (sqlite3_create_function_v2(db_.get(), "contains_ignoring_ascii_case", 2,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   containsIgnoringAsciiCaseFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(db_.get(), "add the function contains_ignoring_ascii_case");
    }
    if (!writer) {
        exec("PRAGMA query_only = ON");
        return;
    }
    quickCheck(dbFile);
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = FULL");
    // Distro and release are '' (never NULL) for windows so that the unique
    // index treats two windows uploads of one file as the same record.
    exec(
        "CREATE TABLE IF NOT EXISTS packages ("
        " id INTEGER PRIMARY KEY,"
        " os TEXT NOT NULL, distro TEXT NOT NULL, release TEXT NOT NULL,"
        " package TEXT NOT NULL, version TEXT NOT NULL, filename TEXT NOT NULL,"
        " checksum_filename TEXT NOT NULL, sha256 TEXT NOT NULL,"
        " size INTEGER NOT NULL, added_at TEXT NOT NULL)");
    exec(
        "CREATE UNIQUE INDEX IF NOT EXISTS packages_identity"
        " ON packages (os, distro, release, package, version, filename)");
    // The filter lists ask for the distinct values of one column narrowed by
    // the others; without these every filter request sorts the whole table.
    exec("CREATE INDEX IF NOT EXISTS packages_by_package ON packages (package)");
    exec("CREATE INDEX IF NOT EXISTS packages_by_os_package ON packages (os, package)");
    exec("CREATE INDEX IF NOT EXISTS packages_by_distro ON packages (distro)");
    exec("CREATE INDEX IF NOT EXISTS packages_by_release ON packages (release)");
    addVersionKeys();
    // A page of one package's list walks one of these and stops after it:
    // each holds the whole order of the page query, ties included, since
    // an index of the leading column alone left each run of equal keys to
    // a temporary b-tree (a page cache made and freed for every page).
    // Those older indexes go.
    exec("DROP INDEX IF EXISTS packages_by_package_version");
    exec("DROP INDEX IF EXISTS packages_by_package_added");
    exec(
        "CREATE INDEX IF NOT EXISTS packages_page_by_version"
        " ON packages (package, version_key DESC, os, distro, release, filename)");
    exec(
        "CREATE INDEX IF NOT EXISTS packages_page_by_added"
        " ON packages (package, added_at DESC, version_key DESC, os, distro, release, filename)");
    addRecordCounts();
    refreshStatistics();
}

void SqliteConnection::addRecordCounts() {
    // How many records each package has per os, distro and release, so that
    // a page's total does not count a large package's records one by one.
    // Triggers keep it in the transaction that changes the records, whoever
    // writes them (an older server on the same file, the sqlite3 tool). An
    // index written before it gets the counts once, in the transaction that
    // adds the table.
    beginImmediate();
    try {
        const Statement table = prepare(db_.get(),
                                        "SELECT 1 FROM sqlite_master"
                                        " WHERE type = 'table' AND name = 'package_counts'");
        const int rc = sqlite3_step(table.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(db_.get(), "read the tables");
        if (rc == SQLITE_DONE) {
            exec(
                "CREATE TABLE package_counts ("
                " os TEXT NOT NULL, distro TEXT NOT NULL, release TEXT NOT NULL, package TEXT NOT NULL,"
                " records INTEGER NOT NULL,"
                " PRIMARY KEY (package, os, distro, release)) WITHOUT ROWID");
            exec(
                "INSERT INTO package_counts (os, distro, release, package, records)"
                " SELECT os, distro, release, package, COUNT(*) FROM packages GROUP BY os, distro, release, package");
        }
        exec(
            "CREATE TRIGGER IF NOT EXISTS packages_counted_on_insert AFTER INSERT ON packages BEGIN"
            " INSERT INTO package_counts (os, distro, release, package, records)"
            " VALUES (NEW.os, NEW.distro, NEW.release, NEW.package, 1)"
            " ON CONFLICT (package, os, distro, release) DO UPDATE SET records = records + 1;"
            " END");
        exec(
            "CREATE TRIGGER IF NOT EXISTS packages_counted_on_delete AFTER DELETE ON packages BEGIN"
            " UPDATE package_counts SET records = records - 1"
            " WHERE package = OLD.package AND os = OLD.os AND distro = OLD.distro AND release = OLD.release;"
            " DELETE FROM package_counts WHERE package = OLD.package AND os = OLD.os AND distro = OLD.distro"
            " AND release = OLD.release AND records <= 0;"
            " END");
        exec(
            "CREATE TRIGGER IF NOT EXISTS packages_counted_on_update"
            " AFTER UPDATE OF os, distro, release, package ON packages BEGIN"
            " UPDATE package_counts SET records = records - 1"
            " WHERE package = OLD.package AND os = OLD.os AND distro = OLD.distro AND release = OLD.release;"
            " DELETE FROM package_counts WHERE package = OLD.package AND os = OLD.os AND distro = OLD.distro"
            " AND release = OLD.release AND records <= 0;"
            " INSERT INTO package_counts (os, distro, release, package, records)"
            " VALUES (NEW.os, NEW.distro, NEW.release, NEW.package, 1)"
            " ON CONFLICT (package, os, distro, release) DO UPDATE SET records = records + 1;"
            " END");
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

void SqliteConnection::addVersionKeys() {
    // An index written before records carried their version's sort key gets
    // the column and the keys once; in one write transaction, so a second
    // server opening the same file at the same time finds the work done.
    beginImmediate();
    try {
        const Statement columns = prepare(db_.get(),
                                          "SELECT 1 FROM pragma_table_info('packages')"
                                          " WHERE name = 'version_key'");
        const int rc = sqlite3_step(columns.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(db_.get(), "read the columns");
        if (rc == SQLITE_DONE) exec("ALTER TABLE packages ADD COLUMN version_key BLOB");
        const Statement missing = prepare(db_.get(), "SELECT id, version FROM packages WHERE version_key IS NULL");
        const Statement update = prepare(db_.get(), "UPDATE packages SET version_key = ?1 WHERE id = ?2");
        int row = 0;
        while ((row = sqlite3_step(missing.get())) == SQLITE_ROW) {
            bindBytes(db_.get(), update.get(), 1, versionSortKey(columnText(missing.get(), 1)));
            sqlite3_bind_int64(update.get(), 2, sqlite3_column_int64(missing.get(), 0));
            if (sqlite3_step(update.get()) != SQLITE_DONE) fail(db_.get(), "add a version key");
            sqlite3_reset(update.get());
        }
        if (row != SQLITE_DONE) fail(db_.get(), "read the versions");
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

void SqliteConnection::quickCheck(const std::filesystem::path& dbFile) {
    // A damaged index would otherwise show only at the first request that
    // touches the damaged pages.
    const auto damaged = [&](const std::string& findings) {
        return IndexDamaged("the index " + dbFile.string() + " is damaged (" + findings +
                            "); start the server once with --rebuild-index to set it aside and rebuild it from "
                            "the package folders");
    };
    const auto failed = [&] {
        // Only damage is reported as such; a busy or unreadable file is another fault.
        const int code = sqlite3_errcode(db_.get()) & 0xFF;
        if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) fail(db_.get(), "quick check");
        throw damaged(sqlite3_errmsg(db_.get()));
    };
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), "PRAGMA quick_check", -1, &raw, nullptr) != SQLITE_OK) failed();
    const Statement statement(raw);
    std::string findings;
    int rc = 0;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        findings += (findings.empty() ? "" : "; ") + columnText(statement.get(), 0);
    }
    if (rc != SQLITE_DONE) failed();
    if (findings != "ok") throw damaged(findings);
}

void SqliteConnection::refreshStatistics() {
    // The query planner picks the indexes above only with statistics; a
    // sampled analysis keeps this quick on a large index.
    exec("PRAGMA analysis_limit = 1000");
    exec("ANALYZE");
}

void SqliteConnection::exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throwFailure(rc, "index database: " + text);
    }
}

void SqliteConnection::beginImmediate() { exec("BEGIN IMMEDIATE"); }
void SqliteConnection::commit() { exec("COMMIT"); }
void SqliteConnection::rollback() noexcept { sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr); }

bool SqliteConnection::insert(const PackageRecord& r) {
    const Statement statement = prepare(db_.get(),
                                        "INSERT INTO packages (os, distro, release, package, version, filename,"
                                        " checksum_filename, sha256, size, added_at, version_key)"
                                        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    bindIdentity(db_.get(), statement.get(), r);
    bind(db_.get(), statement.get(), 7, r.checksumFilename);
    bind(db_.get(), statement.get(), 8, r.sha256);
    sqlite3_bind_int64(statement.get(), 9, static_cast<sqlite3_int64>(r.size));
    bind(db_.get(), statement.get(), 10, r.addedAt);
    bindBytes(db_.get(), statement.get(), 11, versionSortKey(r.version));
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) return true;
    if (sqlite3_extended_errcode(db_.get()) == SQLITE_CONSTRAINT_UNIQUE) return false;
    fail(db_.get(), "insert");
}

void SqliteConnection::remove(const PackageRecord& r) {
    const Statement statement = prepare(db_.get(), std::string("DELETE FROM packages WHERE ") + kWhereSameIdentity);
    bindIdentity(db_.get(), statement.get(), r);
    if (sqlite3_step(statement.get()) != SQLITE_DONE) fail(db_.get(), "delete");
}

std::vector<PackageRecord> SqliteConnection::select(const RecordFilter& filter) {
    const FilterClause where = filterClause(filter, '?');
    const Statement statement = prepare(db_.get(), std::string(kSelectRecords) + where.sql);
    for (std::size_t i = 0; i < where.values.size(); ++i) {
        bind(db_.get(), statement.get(), static_cast<int>(i + 1), where.values[i]);
    }
    return readRecords(db_.get(), statement.get());
}

std::size_t SqliteConnection::count(const RecordFilter& filter) {
    // The kept counts have no version; a filter on one counts the records.
    const FilterClause where = filterClause(filter, '?');
    const Statement count = prepare(
        db_.get(),
        (filter.version ? "SELECT COUNT(*) FROM packages" : "SELECT COALESCE(SUM(records), 0) FROM package_counts") +
            where.sql);
    for (std::size_t i = 0; i < where.values.size(); ++i) {
        bind(db_.get(), count.get(), static_cast<int>(i + 1), where.values[i]);
    }
    if (sqlite3_step(count.get()) != SQLITE_ROW) fail(db_.get(), "count");
    return static_cast<std::size_t>(sqlite3_column_int64(count.get(), 0));
}

RecordPage SqliteConnection::page(const RecordFilter& filter, RecordSort sort, std::size_t limit,
                                  const std::optional<PackageRecord>& after) {
    // One read transaction for both statements (a write transaction of the
    // caller's, if one is open, serves as well).
    const bool ownTransaction = sqlite3_get_autocommit(db_.get()) != 0;
    if (ownTransaction) exec("BEGIN");
    try {
        RecordPage page;
        page.total = count(filter);
        // The page reads a package's order index.
        const FilterClause pageWhere = sqlitePageFilterClause(filter);
        const PageClause clause = pageClause(pageWhere, SqlDialect::Sqlite, sort, limit, after);
        // Named, since the planner's statistics average over all packages:
        // with them it may pick the other order's index and sort a large
        // package whole (two seconds a page at 100,000 records).
        const char* const orderIndex = !filter.package             ? ""
                                       : sort == RecordSort::Added ? " INDEXED BY packages_page_by_added"
                                                                   : " INDEXED BY packages_page_by_version";
        const Statement statement =
            prepare(db_.get(), std::string(kSelectRecords) + orderIndex + pageWhere.sql + clause.sql);
        for (std::size_t i = 0; i < pageWhere.values.size(); ++i) {
            bind(db_.get(), statement.get(), static_cast<int>(i + 1), pageWhere.values[i]);
        }
        for (std::size_t i = 0; i < clause.values.size(); ++i) {
            const int index = static_cast<int>(pageWhere.values.size() + i + 1);
            if (clause.keyValues[i]) {
                bindBytes(db_.get(), statement.get(), index, clause.values[i]);
            } else {
                bind(db_.get(), statement.get(), index, clause.values[i]);
            }
        }
        page.records = readRecords(db_.get(), statement.get(), limit + 1);
        if (ownTransaction) commit();
        // The query asks for one more than the page to learn whether more follow.
        page.more = page.records.size() > limit;
        if (page.more) page.records.resize(limit);
        return page;
    } catch (...) {
        if (ownTransaction) rollback();
        throw;
    }
}

std::vector<std::string> SqliteConnection::distinct(const std::string& column, const RecordFilter& filter) {
    return distinctValues(column, filter, std::nullopt);
}

std::vector<std::string> SqliteConnection::packageNames(const RecordFilter& filter, const std::string_view part) {
    return distinctValues("package", filter, part);
}

std::vector<std::string> SqliteConnection::distinctValues(const std::string& column, const RecordFilter& filter,
                                                          const std::optional<std::string_view> part) {
    // The kept counts hold each identity once, not each version: a filter
    // without a version reads them, a fraction of the records.
    FilterClause where = filterClause(filter, '?', identityColumn(column));
    if (part) {
        where.values.emplace_back(*part);
        where.sql += " AND contains_ignoring_ascii_case(" + column + ", ?" + std::to_string(where.values.size()) + ")";
    }
    const Statement statement =
        prepare(db_.get(),
                "SELECT DISTINCT " + column + (filter.version ? " FROM packages" : " FROM package_counts") + where.sql);
    for (std::size_t i = 0; i < where.values.size(); ++i) {
        bind(db_.get(), statement.get(), static_cast<int>(i + 1), where.values[i]);
    }
    std::vector<std::string> values;
    int rc = 0;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) values.push_back(columnText(statement.get(), 0));
    if (rc != SQLITE_DONE) fail(db_.get(), "select");
    return values;
}

}  // namespace stowbench
