#include "repository.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

#include "file_util.hpp"
#include "service_error.hpp"
#include "version_order.hpp"

namespace stowbench {
namespace fs = std::filesystem;
namespace {

fs::path prepare_root(const fs::path& root) {
  fs::create_directories(root);
  const fs::path absolute = fs::canonical(root);
  fs::create_directories(absolute / ".stowbench" / "incoming");
  return absolute;
}

void sort_naturally(std::vector<std::string>& values) { std::sort(values.begin(), values.end(), VersionLess{}); }

}  // namespace

std::string utc_timestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

Repository::Repository(const fs::path& root)
    : root_(prepare_root(root)),
      incoming_(root_ / ".stowbench" / "incoming"),
      index_(root_ / ".stowbench" / "index.sqlite3") {
  // Whatever is here belongs to uploads that a crash or kill interrupted.
  for (const fs::directory_entry& entry : fs::directory_iterator(incoming_)) fs::remove_all(entry.path());
}

void Repository::commit_upload(const PackageRecord& record, const fs::path& temp_package, const fs::path& temp_checksum) {
  const fs::path folder = version_folder(record);
  const fs::path target = root_ / folder / record.filename;
  const fs::path checksum_target = root_ / folder / record.checksum_filename;
  const std::scoped_lock lock(mutex_);
  index_.begin_immediate();
  bool package_placed = false;
  bool checksum_placed = false;
  try {
    if (!index_.insert(record)) {
      throw ServiceError(409, "a package record already exists for " + stored_path(record));
    }
    create_directories_durably(root_, folder);
    if (!rename_no_replace(temp_package, target)) {
      throw ServiceError(409, "a file already exists at " + (folder / record.filename).generic_string() +
                                  " (not indexed; run a sync to index it)");
    }
    package_placed = true;
    if (!rename_no_replace(temp_checksum, checksum_target)) {
      throw ServiceError(409, "a file already exists at " + (folder / record.checksum_filename).generic_string());
    }
    checksum_placed = true;
    fsync_directory(root_ / folder);
    index_.commit();
  } catch (...) {
    index_.rollback();
    std::error_code ignored;
    if (checksum_placed) fs::remove(checksum_target, ignored);
    if (package_placed) fs::remove(target, ignored);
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
    if (const int by_version = compare_versions(a.version, b.version); by_version != 0) return by_version > 0;
    return std::tie(a.os, a.distro, a.release, a.package, a.filename) <
           std::tie(b.os, b.distro, b.release, b.package, b.filename);
  });
  return records;
}

FilterOptions Repository::filter_options(const RecordFilter& filter) {
  RecordFilter by_os;
  by_os.os = filter.os;
  RecordFilter by_distro = by_os;
  RecordFilter by_release = by_os;
  if (filter.os == "linux") {
    by_distro.distro = filter.distro;
    by_release.distro = filter.distro;
    by_release.release = filter.release;
  }
  FilterOptions options;
  {
    const std::scoped_lock lock(mutex_);
    options.os_options = index_.distinct("os", {});
    options.distro_options = index_.distinct("distro", by_os);
    options.release_options = index_.distinct("release", by_distro);
    options.package_options = index_.distinct("package", by_release);
  }
  sort_naturally(options.os_options);
  sort_naturally(options.distro_options);
  sort_naturally(options.release_options);
  sort_naturally(options.package_options);
  return options;
}

SyncReport Repository::sync() {
  // Hash outside the lock: a scan of a large repository must not stall uploads.
  ScanResult scan = scan_repository(root_);
  SyncReport report;
  report.scanned = scan.packages.size();
  report.skipped = std::move(scan.skipped);
  const std::scoped_lock lock(mutex_);
  index_.begin_immediate();
  try {
    for (PackageRecord& record : scan.packages) {
      record.added_at = utc_timestamp();
      if (index_.insert(record)) ++report.inserted;
    }
    for (const PackageRecord& record : index_.select({})) {
      std::error_code error;
      if (!fs::exists(fs::symlink_status(root_ / version_folder(record) / record.filename, error))) {
        index_.remove(record);
        report.removed_missing.push_back(stored_path(record));
      }
    }
    index_.commit();
  } catch (...) {
    index_.rollback();
    throw;
  }
  index_.refresh_statistics();
  return report;
}

std::string Repository::integrity_check() {
  const std::scoped_lock lock(mutex_);
  return index_.integrity_check();
}

}  // namespace stowbench
