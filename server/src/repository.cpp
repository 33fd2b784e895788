/*
 * Keeps the package files on disk and their records in the index in step. An upload inserts its
 * record inside a transaction, moves the files into place and commits last; a sync goes the other
 * way, scanning the files first and then adjusting the records. The methods call the index under
 * mutex_, while hashing and sorting run without it.
 */
#include "repository.hpp"

#include "file_util.hpp"
#include "service_error.hpp"
#include "version_order.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

namespace stowbench {
namespace fs = std::filesystem;
namespace {

// The root is created first because canonical() fails on a path that does not exist.
fs::path prepareRoot(const fs::path& root) {
    fs::create_directories(root);
    const fs::path absolute = fs::canonical(root);
    fs::create_directories(absolute / ".stowbench" / "incoming");
    return absolute;
}

void sortNaturally(std::vector<std::string>& values) { std::sort(values.begin(), values.end(), VersionLess{}); }

}  // namespace

std::string utcTimestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    // The text takes 20 characters and a terminating NUL, so 32 bytes are enough.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Members are initialised in declaration order, so root_ is ready for the two paths built from it,
// and prepareRoot has made .stowbench before index_ gets a path inside it.
Repository::Repository(const fs::path& root)
    : root_(prepareRoot(root)),
      incoming_(root_ / ".stowbench" / "incoming"),
      index_(root_ / ".stowbench" / "index.sqlite3") {
    // Whatever is here belongs to uploads that a crash or kill interrupted.
    for (const fs::directory_entry& entry : fs::directory_iterator(incoming_)) fs::remove_all(entry.path());
}

void Repository::commitUpload(const PackageRecord& record, const fs::path& tempPackage, const fs::path& tempChecksum) {
    const fs::path folder = versionFolder(record);
    const fs::path target = root_ / folder / record.filename;
    const fs::path checksumTarget = root_ / folder / record.checksumFilename;
    const std::scoped_lock lock(mutex_);
    index_.beginImmediate();
    // These record what this call has placed, so the cleanup removes its own files and leaves
    // alone one that was there before and caused the 409.
    bool packagePlaced = false;
    bool checksumPlaced = false;
    try {
        // Inserting first lets a duplicate record fail before a file is touched.
        if (!index_.insert(record)) {
            throw ServiceError(409, "a package record already exists for " + storedPath(record));
        }
        createDirectoriesDurably(root_, folder);
        if (!renameNoReplace(tempPackage, target)) {
            throw ServiceError(409, "a file already exists at " + (folder / record.filename).generic_string() +
                                        " (not indexed; run a sync to index it)");
        }
        packagePlaced = true;
        if (!renameNoReplace(tempChecksum, checksumTarget)) {
            throw ServiceError(409, "a file already exists at " + (folder / record.checksumFilename).generic_string());
        }
        checksumPlaced = true;
        // Done before the commit, so a committed record does not get ahead of the names it refers
        // to.
        fsyncDirectory(root_ / folder);
        index_.commit();
    } catch (...) {
        index_.rollback();
        // The error_code overloads keep a failed removal from throwing, so the rethrow below
        // passes on the original exception.
        std::error_code ignored;
        if (checksumPlaced) fs::remove(checksumTarget, ignored);
        if (packagePlaced) fs::remove(target, ignored);
        throw;
    }
}

std::vector<PackageRecord> Repository::list(const RecordFilter& filter) {
    std::vector<PackageRecord> records;
    {
        const std::scoped_lock lock(mutex_);
        records = index_.select(filter);
    }
    std::sort(records.begin(), records.end(), [](const PackageRecord& a, const PackageRecord& b) {
        // A positive result means a is newer and goes first; equal versions fall back to ascending
        // identity and file name, which keeps the order stable between calls.
        if (const int byVersion = compareVersions(a.version, b.version); byVersion != 0) return byVersion > 0;
        return std::tie(a.os, a.distro, a.release, a.package, a.filename) <
               std::tie(b.os, b.distro, b.release, b.package, b.filename);
    });
    return records;
}

FilterOptions Repository::filterOptions(const RecordFilter& filter) {
    // Each filter holds just the choices above its own list. With os "windows", or no os at all,
    // distro and release choices are ignored and the lower lists depend on os alone.
    RecordFilter byOs;
    byOs.os = filter.os;
    RecordFilter byDistro = byOs;
    RecordFilter byRelease = byOs;
    if (filter.os == "linux") {
        byDistro.distro = filter.distro;
        byRelease.distro = filter.distro;
        byRelease.release = filter.release;
    }
    FilterOptions options;
    {
        const std::scoped_lock lock(mutex_);
        options.osOptions = index_.distinct("os", {});
        options.distroOptions = index_.distinct("distro", byOs);
        options.releaseOptions = index_.distinct("release", byDistro);
        options.packageOptions = index_.distinct("package", byRelease);
    }
    sortNaturally(options.osOptions);
    sortNaturally(options.distroOptions);
    sortNaturally(options.releaseOptions);
    sortNaturally(options.packageOptions);
    return options;
}

SyncReport Repository::sync() {
    // Hash outside the lock: a scan of a large repository must not stall uploads.
    ScanResult scan = scanRepository(root_);
    SyncReport report;
    report.scanned = scan.packages.size();
    report.skipped = std::move(scan.skipped);
    const std::scoped_lock lock(mutex_);
    index_.beginImmediate();
    try {
        // insert() returns false for a record that is already indexed, so a repeated sync counts
        // only what is new.
        for (PackageRecord& record : scan.packages) {
            record.addedAt = utcTimestamp();
            if (index_.insert(record)) ++report.inserted;
        }
        // Checked against the disk rather than the scan result, so an upload committed after the
        // scan keeps its record.
        for (const PackageRecord& record : index_.select({})) {
            std::error_code error;
            if (!fs::exists(fs::symlink_status(root_ / versionFolder(record) / record.filename, error))) {
                index_.remove(record);
                report.removedMissing.push_back(storedPath(record));
            }
        }
        index_.commit();
    } catch (...) {
        index_.rollback();
        throw;
    }
    index_.refreshStatistics();
    return report;
}

std::string Repository::integrityCheck() {
    const std::scoped_lock lock(mutex_);
    return index_.integrityCheck();
}

}  // namespace stowbench
