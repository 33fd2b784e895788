#pragma once

#include "file_store.hpp"
#include "record_index.hpp"
#include "record_order.hpp"
#include "repository_layout.hpp"
#include "scan_result.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stowbench {

struct FilterOptions {
    std::vector<std::string> osOptions;
    std::vector<std::string> distroOptions;
    std::vector<std::string> releaseOptions;
    std::vector<std::string> packageOptions;
};

// What narrows the package options beyond the cascade: a case-insensitive
// part of the name (ASCII letters fold), and how many to give at most.
struct PackageChoice {
    std::string contains;
    std::optional<std::size_t> limit;
};

struct SyncReport {
    std::size_t scanned = 0;
    std::size_t inserted = 0;
    std::size_t checked = 0;  // package files looked at
    std::size_t hashed = 0;   // of those, the ones read in full: new or changed since indexed
    std::vector<SkippedEntry> skipped;
    std::vector<std::string> removedMissing;  // stored paths of records whose file had vanished
    // Records kept although the store could not tell whether their file is
    // there, with the reason: only a file provably gone drops its record.
    std::vector<SkippedEntry> unreadable;
    std::vector<std::string> removedLeftovers;  // the store's own, of uploads abandoned long ago
};

// The repository: package files in a store, their records in an index.
// Any number of servers may share one store and one index when both are
// shared engines (an object store and PostgreSQL).
class Repository {
public:
    Repository(std::unique_ptr<FileStore> store, std::unique_ptr<RecordIndex> index);

    // A place for the bytes of one upload in progress.
    [[nodiscard]] std::unique_ptr<StagedUpload> stageUpload() { return store_->stage(); }

    // Places the staged package and its checksum file in the record's
    // version folder and indexes the record, all or nothing: the record is
    // committed only once both files are in place. Throws ServiceError 409
    // when the record or one of its files exists already.
    void commitUpload(const PackageRecord& record, StagedUpload& package, std::string_view checksumText);

    // Records matching the filter, newest version first.
    [[nodiscard]] std::vector<PackageRecord> list(const RecordFilter& filter);

    // At most `limit` records matching the filter in the order `sort`, the
    // first of them the one after `after` (a record's identity, and for
    // Added its upload time; it need not exist any longer).
    [[nodiscard]] RecordPage listPage(const RecordFilter& filter, RecordSort sort, std::size_t limit,
                                      const std::optional<PackageRecord>& after);

    // The record of one version (the filter names os, package, version and
    // for linux distro and release) that has the file `name`, as its package
    // or its checksum file.
    [[nodiscard]] std::optional<PackageRecord> findByFile(const RecordFilter& version, const std::string& name);
    // That record's file `name` opened for reading. Throws ServiceError 404
    // when the file is missing.
    [[nodiscard]] std::unique_ptr<StoredFile> openFile(const PackageRecord& record, const std::string& name);

    // Removes the record of `identity` and its two files: its record goes
    // first, so no one finds a record whose files are missing. Throws
    // ServiceError 404 when there is no such record.
    // Returns the record removed.
    PackageRecord remove(const PackageRecord& identity);

    // Each option list narrowed by the choices above it: distros by os,
    // releases by os and distro, packages by all three; distro and release
    // narrow only for "linux", the one system that has them.
    [[nodiscard]] FilterOptions filterOptions(const RecordFilter& filter, const PackageChoice& choice = {});

    SyncReport sync();

private:
    std::unique_ptr<FileStore> store_;
    std::unique_ptr<RecordIndex> index_;
};

// The current time in UTC, as 2026-01-31T23:59:59Z.
[[nodiscard]] std::string utcTimestamp();

}  // namespace stowbench
