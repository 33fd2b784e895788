#pragma once

#include "engine_unavailable.hpp"
#include "repository_layout.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stowbench {

// The index lost touch with a transaction's COMMIT and could not learn
// afterwards whether it took effect: the record may stand or not, so what it
// refers to must stay.
class CommitOutcomeUnknown : public EngineUnavailable {
public:
    explicit CommitOutcomeUnknown(std::string detail) : EngineUnavailable(Engine::Index, std::move(detail)) {}
};

// The index of package records, whatever engine keeps it. Safe to use from
// several threads.
class RecordIndex {
public:
    // A write transaction, rolled back when dropped without commit().
    class Transaction {
    public:
        virtual ~Transaction() = default;
        // False when a record with the same identity (os, distro, release,
        // package, version, filename) exists: the index's uniqueness decides.
        [[nodiscard]] virtual bool insert(const PackageRecord& record) = 0;
        virtual void remove(const PackageRecord& record) = 0;
        [[nodiscard]] virtual std::vector<PackageRecord> select(const RecordFilter& filter) = 0;
        // Throws CommitOutcomeUnknown when the engine cannot tell whether
        // the commit took effect; any other failure means it did not.
        virtual void commit() = 0;
    };

    virtual ~RecordIndex() = default;

    [[nodiscard]] virtual std::unique_ptr<Transaction> beginWrite() = 0;
    [[nodiscard]] virtual std::vector<PackageRecord> select(const RecordFilter& filter) = 0;
    // Distinct non-empty values of one identity column ("os", "distro",
    // "release" or "package"), narrowed by `filter`.
    [[nodiscard]] virtual std::vector<std::string> distinct(const std::string& column, const RecordFilter& filter) = 0;
    // "ok" when the engine finds the index sound, else its findings.
    [[nodiscard]] virtual std::string integrityCheck() = 0;
    // Brings the query planner's statistics up to date after bulk changes.
    virtual void refreshStatistics() = 0;
};

// The identity columns that distinct() takes; anything else is refused
// before it comes near a query.
[[nodiscard]] bool isIdentityColumn(const std::string& column);

// The WHERE clause of a filter, for both indexes: the column names are our
// own, the values travel as numbered query parameters (`?1` for SQLite, `$1`
// for PostgreSQL) in the order of `values`. A `nonEmptyColumn` also keeps
// only rows where that column is not empty.
struct FilterClause {
    std::string sql;
    std::vector<std::string> values;
};
[[nodiscard]] FilterClause filterClause(const RecordFilter& filter, char parameterMark,
                                        std::string_view nonEmptyColumn = {});

}  // namespace stowbench
