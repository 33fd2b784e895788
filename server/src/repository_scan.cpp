/*
 * Walks the linux and windows trees below the root and collects a record for each package file
 * that its checksum file confirms. walk() descends through the naming levels, scanVersionFolder()
 * pairs files with their checksum files, and verify() compares digests. Problems with single
 * entries do not stop the scan: they go into the skipped list with a reason, and the walk carries
 * on.
 */
#include "repository_scan.hpp"

#include "checksum_line.hpp"
#include "file_util.hpp"
#include "path_segment.hpp"
#include "service_error.hpp"
#include "sha256.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

namespace stowbench {
namespace fs = std::filesystem;
namespace {

// Serves one scan: result_ grows during the recursion and run() moves it out at the end, so a
// Scanner is not to be run twice.
class Scanner {
public:
    explicit Scanner(const fs::path& root) : root_(root) {}

    ScanResult run() {
        // The number counts the levels above the versions: linux entries are distros (3), then
        // releases (2), packages (1) and versions (0); windows starts at packages (1).
        walk({"linux"}, 3);
        walk({"windows"}, 1);
        return std::move(result_);
    }

private:
    std::string relative(const fs::path& path) const { return path.lexically_relative(root_).generic_string(); }

    void skip(const fs::path& path, std::string reason) {
        result_.skipped.push_back({relative(path), std::move(reason)});
    }

    // Sorted entry names of a folder, so reports come out in a stable order.
    std::vector<std::string> entries(const fs::path& dir) {
        std::vector<std::string> names;
        std::error_code error;
        // A failed open or increment sets error and ends the loop; the names read so far are still
        // returned, and the folder is reported as skipped.
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
            names.push_back(it->path().filename().string());
        }
        if (error) skip(dir, "cannot read folder: " + error.message());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The entries of this folder are folders; `levels` more of them lie above
    // the version folders (0: these entries are the version folders).
    void walk(std::vector<std::string> segments, int levels) {
        fs::path dir = root_;
        for (const std::string& segment : segments) dir /= segment;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(dir, error);
        // A missing folder is not reported, since a repository may hold packages for just one of
        // the two systems.
        if (error || !fs::exists(status)) return;
        if (!fs::is_directory(status)) {
            skip(dir, "expected a folder");
            return;
        }
        for (const std::string& name : entries(dir)) {
            const fs::path path = dir / name;
            const fs::file_status entry = fs::symlink_status(path, error);
            // Tested before the folder check so that a link is never descended into; it could lead
            // outside the root or back to a folder above.
            if (fs::is_symlink(entry)) {
                skip(path, "symbolic links are not followed");
                continue;
            }
            if (const auto safe = checkSegment(name); !safe) {
                skip(path, "name " + safe.reason());
                continue;
            }
            if (!fs::is_directory(entry)) {
                skip(path, "file outside the package layout");
                continue;
            }
            // A copy, because the siblings still to come need the unextended segments.
            std::vector<std::string> deeper = segments;
            deeper.push_back(name);
            if (levels == 0) {
                scanVersionFolder(deeper);
            } else {
                walk(deeper, levels - 1);
            }
        }
    }

    void scanVersionFolder(const std::vector<std::string>& segments) {
        fs::path dir = root_;
        for (const std::string& segment : segments) dir /= segment;
        const std::vector<std::string> names = entries(dir);
        // Lets each file look up its partner by name, whichever of the two sorts first.
        const std::set<std::string> present(names.begin(), names.end());
        for (const std::string& name : names) {
            const fs::path path = dir / name;
            std::error_code error;
            const fs::file_status entry = fs::symlink_status(path, error);
            if (fs::is_symlink(entry)) {
                skip(path, "symbolic links are not followed");
                continue;
            }
            if (!fs::is_regular_file(entry)) {
                skip(path, "not a regular file");
                continue;
            }
            if (const auto safe = checkSegment(name); !safe) {
                skip(path, "name " + safe.reason());
                continue;
            }
            const std::string checksumName = name + std::string(kChecksumSuffix);
            // With "a.deb" and "a.deb.checksum" present, the first goes on to verify(). The second
            // has no "a.deb.checksum.checksum", but without its 9-byte suffix it names a present
            // file, so it is passed over silently. A checksum file without its package is
            // reported.
            if (!present.contains(checksumName)) {
                const bool isChecksumOfOther = name.ends_with(kChecksumSuffix) &&
                                               present.contains(name.substr(0, name.size() - kChecksumSuffix.size()));
                if (!isChecksumOfOther) skip(path, "no " + checksumName + " beside it");
                continue;
            }
            PackageRecord record = recordInVersionFolder(segments, name);
            // verify() completes the record in place; on failure the half-filled record is dropped
            // with this iteration.
            if (const auto verified = verify(path, dir / checksumName, record); !verified) {
                skip(path, verified.reason());
                continue;
            }
            result_.packages.push_back(std::move(record));
        }
    }

    // Fills in the digest and size of a package whose checksum file
    // vouches for it, or says why it does not.
    Result<void> verify(const fs::path& file, const fs::path& checksumFile, PackageRecord& record) {
        std::string text;
        try {
            // The size limit keeps an oversized file with a checksum name from being read whole
            // into memory.
            text = readSmallFile(checksumFile, kMaxChecksumFileBytes);
        } catch (const ServiceError& e) {
            return Failure{std::string("checksum file unreadable: ") + e.what()};
        }
        const auto line = parseChecksumFile(text);
        if (!line) return Failure{line.reason()};
        // A matching digest is not enough: the line must also name this very file, so a checksum
        // file copied from another package is refused before the costly hashing.
        if (line->name != record.filename) return Failure{"checksum file names another file"};
        try {
            record.sha256 = sha256OfFile(file, record.size);
        } catch (const ServiceError& e) {
            return Failure{std::string("unreadable: ") + e.what()};
        }
        if (record.sha256 != line->digestHex) return Failure{"SHA-256 does not match its checksum file"};
        return {};
    }

    fs::path root_;
    ScanResult result_;
};

}  // namespace

ScanResult scanRepository(const fs::path& root) { return Scanner(root).run(); }

}  // namespace stowbench
