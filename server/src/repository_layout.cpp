/*
 * Builds root-relative paths from a record's fields; storedPath extends versionFolder, so a change
 * of layout there reaches both.
 */
#include "repository_layout.hpp"

namespace stowbench {

std::filesystem::path versionFolder(const PackageRecord& record) {
    std::filesystem::path folder = record.os;
    if (record.os == "linux") folder = folder / record.distro / record.release;
    return folder / record.package / record.version;
}

std::string storedPath(const PackageRecord& record) {
    return (versionFolder(record) / record.filename).generic_string();
}

}  // namespace stowbench
