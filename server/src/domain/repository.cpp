#include "repository.hpp"

#include "service_error.hpp"
#include "version_order.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

namespace stowbench {
namespace {

void sortNaturally(std::vector<std::string>& values) { std::sort(values.begin(), values.end(), VersionLess{}); }

}  // namespace

std::string utcTimestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

Repository::Repository(std::unique_ptr<FileStore> store, std::unique_ptr<RecordIndex> index)
    : store_(std::move(store)), index_(std::move(index)) {
    store_->recoverInterruptedPlacements([this](const PackageRecord& record) {
        RecordFilter sameNames;
        sameNames.os = record.os;
        sameNames.package = record.package;
        const std::vector<PackageRecord> candidates = index_->select(sameNames);
        const std::string wanted = storedPath(record);
        return std::any_of(candidates.begin(), candidates.end(),
                           [&wanted](const PackageRecord& indexed) { return storedPath(indexed) == wanted; });
    });
}

void Repository::commitUpload(const PackageRecord& record, StagedUpload& package, std::string_view checksumText) {
    // The inserted row is this upload's claim on the record: a racing upload
    // of the same record, here or on another server, waits for it and then
    // finds it taken.
    const std::unique_ptr<RecordIndex::Transaction> transaction = index_->beginWrite();
    if (!transaction->insert(record)) {
        throw ServiceError(409, "a package record already exists for " + storedPath(record));
    }
    store_->place(record, package, checksumText);
    try {
        transaction->commit();
    } catch (const CommitOutcomeUnknown&) {
        // The record may stand: its files stay. If it does not, a sync
        // indexes them (and the folder store settles them at its next start).
        throw;
    } catch (...) {
        store_->unplace(record);
        throw;
    }
    store_->confirm(record);
}

std::vector<PackageRecord> Repository::list(const RecordFilter& filter) {
    std::vector<PackageRecord> records = index_->select(filter);
    std::sort(records.begin(), records.end(),
              [](const PackageRecord& a, const PackageRecord& b) { return comesBefore(RecordSort::Version, a, b); });
    return records;
}

RecordPage Repository::listPage(const RecordFilter& filter, RecordSort sort, std::size_t limit,
                                const std::optional<PackageRecord>& after) {
    // The place after the cursor, not a count of records: records added or
    // removed before it since the last page shift nothing after it.
    return index_->page(filter, sort, limit, after);
}

std::optional<PackageRecord> Repository::findByFile(const RecordFilter& version, const std::string& name) {
    for (PackageRecord& record : index_->select(version)) {
        if (record.filename == name || record.checksumFilename == name) return std::move(record);
    }
    return std::nullopt;
}

std::unique_ptr<StoredFile> Repository::openFile(const PackageRecord& record, const std::string& name) {
    std::unique_ptr<StoredFile> file = store_->open(record, name);
    if (!file) {
        throw ServiceError(404, "the stored file " + (versionFolder(record) / name).generic_string() +
                                    " is missing; a sync drops a record whose package file is gone");
    }
    return file;
}

PackageRecord Repository::remove(const PackageRecord& identity) {
    const std::unique_ptr<RecordIndex::Transaction> transaction = index_->beginWrite();
    RecordFilter sameVersion;
    sameVersion.os = identity.os;
    sameVersion.distro = identity.distro;
    sameVersion.release = identity.release;
    sameVersion.package = identity.package;
    sameVersion.version = identity.version;
    std::optional<PackageRecord> found;
    for (PackageRecord& record : transaction->select(sameVersion)) {
        if (record.filename == identity.filename) found = std::move(record);
    }
    if (!found) throw ServiceError(404, "no package record for " + storedPath(identity));
    store_->prepareRemoval(*found);
    transaction->remove(*found);
    try {
        transaction->commit();
    } catch (const CommitOutcomeUnknown&) {
        // The record may stand still: the files stay until the store
        // settles what it wrote down.
        throw;
    } catch (...) {
        store_->abandonRemoval(*found);
        throw;
    }
    store_->completeRemoval(*found);
    return std::move(*found);
}

FilterOptions Repository::filterOptions(const RecordFilter& filter, const PackageChoice& choice) {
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
    options.osOptions = index_->distinct("os", {});
    options.distroOptions = index_->distinct("distro", byOs);
    options.releaseOptions = index_->distinct("release", byDistro);
    options.packageOptions = choice.contains.empty() ? index_->distinct("package", byRelease)
                                                     : index_->packageNames(byRelease, choice.contains);
    sortNaturally(options.osOptions);
    sortNaturally(options.distroOptions);
    sortNaturally(options.releaseOptions);
    std::vector<std::string>& names = options.packageOptions;
    if (choice.limit && names.size() > *choice.limit) {
        // The first of the natural order alone: a type-ahead over many names
        // asks for a few.
        std::partial_sort(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(*choice.limit), names.end(),
                          VersionLess{});
        names.resize(*choice.limit);
    } else {
        sortNaturally(names);
    }
    return options;
}

SyncReport Repository::sync() {
    // Read the store outside any transaction: a scan of a large repository
    // must not stall uploads.
    ScanResult scan = store_->scan(index_->select({}));
    SyncReport report;
    report.scanned = scan.packages.size();
    report.checked = scan.checked;
    report.hashed = scan.hashed;
    report.skipped = std::move(scan.skipped);
    report.removedLeftovers = std::move(scan.removedLeftovers);
    {
        const std::unique_ptr<RecordIndex::Transaction> transaction = index_->beginWrite();
        for (PackageRecord& record : scan.packages) {
            record.addedAt = utcTimestamp();
            if (transaction->insert(record)) ++report.inserted;
        }
        for (const PackageRecord& record : transaction->select({})) {
            const Result<bool> exists = store_->packageExists(record);
            if (!exists) {
                report.unreadable.push_back({storedPath(record), exists.reason()});
            } else if (!*exists) {
                transaction->remove(record);
                report.removedMissing.push_back(storedPath(record));
            }
        }
        transaction->commit();
    }
    index_->refreshStatistics();
    return report;
}

}  // namespace stowbench
