/*
 * Translates between a package record and its place under the repository root, in both directions.
 * The folder path, the joined file path and the record rebuilt from folder segments must keep to
 * one segment order, in which linux alone adds a distro and a release.
 */
#include "repository_layout.hpp"

namespace stowbench {

std::filesystem::path versionFolder(const PackageRecord& record) {
    std::filesystem::path folder = record.os;
    if (record.os == "linux") folder = folder / record.distro / record.release;
    return folder / record.package / record.version;
}

std::string storedPath(const PackageRecord& record) {
    // Joined by hand: a list answer names the stored path of every record,
    // and a filesystem path splits and allocates for each.
    std::string path = record.os;
    if (record.os == "linux") {
        for (const std::string* segment : {&record.distro, &record.release}) {
            path += '/';
            path += *segment;
        }
    }
    for (const std::string* segment : {&record.package, &record.version, &record.filename}) {
        path += '/';
        path += *segment;
    }
    return path;
}

PackageRecord recordInVersionFolder(const std::vector<std::string>& folder, const std::string& filename) {
    PackageRecord record;
    record.os = folder.front();
    if (record.os == "linux") {
        record.distro = folder[1];
        record.release = folder[2];
    }
    // Counted from the end so that one line serves both layouts: the package is folder[3] of five
    // segments on linux and folder[1] of three on windows.
    record.package = folder[folder.size() - 2];
    record.version = folder.back();
    record.filename = filename;
    record.checksumFilename = filename + std::string(kChecksumSuffix);
    return record;
}

}  // namespace stowbench
