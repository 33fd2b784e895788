#pragma once

#include "package_index.hpp"
#include "repository_layout.hpp"
#include "repository_scan.hpp"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace stowbench {

struct FilterOptions {
    std::vector<std::string> osOptions;
    std::vector<std::string> distroOptions;
    std::vector<std::string> releaseOptions;
    std::vector<std::string> packageOptions;
};

struct SyncReport {
    std::size_t scanned = 0;
    std::size_t inserted = 0;
    std::vector<SkippedEntry> skipped;
    std::vector<std::string> removedMissing;  // stored paths of records whose file had vanished
};

// The repository folder: package files in their layout, the index and the
// folder for uploads in progress, both under <root>/.stowbench/.
class Repository {
public:
    // Creates what is missing and removes leftovers of interrupted uploads.
    explicit Repository(const std::filesystem::path& root);

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& incoming() const { return incoming_; }

    // Moves the two finished temporary files into the record's version folder
    // and indexes the record, all or nothing. Throws ServiceError 409 when the
    // record or one of its files exists already.
    void commitUpload(const PackageRecord& record, const std::filesystem::path& tempPackage,
                      const std::filesystem::path& tempChecksum);

    // Records matching the filter, newest version first.
    std::vector<PackageRecord> list(const RecordFilter& filter);

    // Each option list narrowed by the choices above it: distros by os,
    // releases by os and distro, packages by all three; distro and release
    // narrow only for "linux", the one system that has them.
    FilterOptions filterOptions(const RecordFilter& filter);

    SyncReport sync();

    std::string integrityCheck();

private:
    std::filesystem::path root_;
    std::filesystem::path incoming_;
    std::mutex mutex_;  // serialises every use of index_
    PackageIndex index_;
};

std::string utcTimestamp();

}  // namespace stowbench
