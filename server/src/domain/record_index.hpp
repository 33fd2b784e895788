#pragma once

#include "engine_unavailable.hpp"
#include "record_order.hpp"
#include "repository_layout.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

// The index lost touch with a transaction's COMMIT and could not learn
// afterwards whether it took effect: the record may stand or not, so what it
// refers to must stay.
class CommitOutcomeUnknown : public EngineUnavailable {
public:
    explicit CommitOutcomeUnknown(std::string detail) : EngineUnavailable(Engine::Index, std::move(detail)) {}
};

// One page of a list: the records, how many match in all, and whether
// more follow the last one.
struct RecordPage {
    std::vector<PackageRecord> records;
    std::size_t total = 0;
    bool more = false;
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
    // At most `limit` records matching `filter` in the order `sort`, the
    // first of them the one after `after` (by its identity, and for the
    // Added order its upload time), with how many match in all.
    [[nodiscard]] virtual RecordPage page(const RecordFilter& filter, RecordSort sort, std::size_t limit,
                                          const std::optional<PackageRecord>& after) = 0;
    // Distinct non-empty values of one identity column ("os", "distro",
    // "release" or "package"), narrowed by `filter`.
    [[nodiscard]] virtual std::vector<std::string> distinct(const std::string& column, const RecordFilter& filter) = 0;
    // The package names distinct() gives for `filter` in which `part`
    // occurs, by containsIgnoringAsciiCase's rule exactly; tested in the
    // query, so that names that do not match are never read out.
    [[nodiscard]] virtual std::vector<std::string> packageNames(const RecordFilter& filter, std::string_view part) = 0;
    // Brings the query planner's statistics up to date after bulk changes.
    virtual void refreshStatistics() = 0;
};

}  // namespace stowbench
