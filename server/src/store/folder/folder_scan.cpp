/*
 * Finds the packages in a repository's folders and checks each against its checksum file,
 * collecting verified records and skipped entries in one ScanResult. walk() descends to the
 * version folders, gathering the folder names as segments, and scanVersionFolder() turns each
 * package file there into a record. known() then decides whether the index's digest may stand in
 * for reading the file, and verify() compares that digest or a fresh one with the checksum file. A
 * StorageError on one entry becomes a skip reason or a fresh read, so the scan carries on with the
 * rest.
 */
#include "folder_scan.hpp"

#include "checksum_line.hpp"
#include "path_segment.hpp"
#include "scan_rules.hpp"
#include "sha256.hpp"
#include "storage_error.hpp"

#include <ctime>
#include <set>
#include <unordered_map>

namespace stowbench {
namespace {

// "2024-05-01T12:00:00Z" as seconds since the epoch.
std::optional<std::int64_t> utcSeconds(const std::string& text) {
    std::tm parts{};
    char zone = 0;
    // All seven conversions must succeed, the last being the zone letter, so a text cut short or
    // in another zone gives nothing.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone) != 7 ||
        zone != 'Z') {
        return std::nullopt;
    }
    // std::tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4. timegm()
    // reads the fields as UTC, whatever the server's time zone.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&parts));
}

// Serves one scan: run() moves the result out, so a second call would not start from a fresh one.
class Scanner {
public:
    Scanner(const DirHandle& root, const std::vector<PackageRecord>& indexed) : root_(root) {
        // Keyed by stored path, the same key known() looks up. If two records share a path,
        // emplace() keeps the first.
        for (const PackageRecord& record : indexed) indexed_.emplace(storedPath(record), &record);
    }

    ScanResult run() {
        // The number is how many folder levels lie between the entries of the tree's top and the
        // version folders. Below linux the entries are distros (3), then releases (2), packages
        // (1) and versions (0); below windows they are packages (1), then versions (0).
        walk(root_, {"linux"}, 3);
        walk(root_, {"windows"}, 1);
        return std::move(result_);
    }

private:
    void skip(const DirHandle& dir, const std::string& name, std::string reason) {
        result_.skipped.push_back({dir.relativePath(name), std::move(reason)});
    }

    // The folder `name` of `parent`; nothing, with the reason reported, when
    // it cannot be entered.
    std::optional<DirHandle> enter(const DirHandle& parent, const std::string& name) {
        try {
            // A folder that vanished since it was inspected gives nothing and no report, unlike
            // one that cannot be opened.
            return parent.existingFolder(name);
        } catch (const StorageError& e) {
            skip(parent, name, e.what());
            return std::nullopt;
        }
    }

    // The kind of an entry; nothing, with the reason reported, when it cannot
    // be inspected (an I/O error): one bad entry must not end the scan.
    std::optional<EntryKind> inspect(const DirHandle& dir, const std::string& name) {
        try {
            return dir.kind(name);
        } catch (const StorageError& e) {
            skip(dir, name, e.what());
            return std::nullopt;
        }
    }

    std::vector<std::string> entries(const DirHandle& dir) {
        try {
            return dir.entryNames();
        } catch (const StorageError& e) {
            // The empty name makes the report point at the folder itself. The empty list returned
            // then lets the callers' loops end at once.
            skip(dir, {}, e.what());
            return {};
        }
    }

    // The entries of folder `name` are folders; `levels` more of them lie
    // above the version folders (0: these entries are the version folders).
    void walk(const DirHandle& parent, const std::vector<std::string>& segments, int levels) {
        const std::string& name = segments.back();
        const std::optional<EntryKind> inspected = inspect(parent, name);
        if (!inspected) return;
        const EntryKind kind = *inspected;
        // A repository need not have both trees, so a missing one is no finding.
        if (kind == EntryKind::Missing) return;
        if (kind == EntryKind::SymbolicLink) {
            skip(parent, name, std::string(kLinkNotFollowedReason));
            return;
        }
        if (kind != EntryKind::Folder) {
            skip(parent, name, "expected a folder");
            return;
        }
        const std::optional<DirHandle> dir = enter(parent, name);
        if (!dir) return;
        for (const std::string& entry : entries(*dir)) {
            const std::optional<EntryKind> entryInspected = inspect(*dir, entry);
            if (!entryInspected) continue;
            const EntryKind entryKind = *entryInspected;
            // The link test comes before the name and kind tests, so a link is reported as a link
            // whatever it is called. Each entry is reported once at most, since every branch moves
            // on.
            if (entryKind == EntryKind::SymbolicLink) {
                skip(*dir, entry, std::string(kLinkNotFollowedReason));
                continue;
            }
            // Names are checked before they join the segments, because recordInVersionFolder()
            // later builds the record from these.
            if (const auto safe = checkSegment(entry); !safe) {
                skip(*dir, entry, unsafeNameReason(safe.reason()));
                continue;
            }
            if (entryKind != EntryKind::Folder) {
                skip(*dir, entry, std::string(kOutsideLayoutReason));
                continue;
            }
            std::vector<std::string> deeper = segments;
            deeper.push_back(entry);
            // A version folder is entered here, while a folder higher up is left to walk(), which
            // inspects and enters it itself.
            if (levels == 0) {
                if (const std::optional<DirHandle> version = enter(*dir, entry)) scanVersionFolder(*version, deeper);
            } else {
                walk(*dir, deeper, levels - 1);
            }
        }
    }

    void scanVersionFolder(const DirHandle& dir, const std::vector<std::string>& segments) {
        const std::vector<std::string> names = entries(dir);
        // Holds every name in the folder, links and subfolders too, so that a file can be matched
        // with its partner. A partner being present does not mean it can be read; verify() finds
        // that out.
        const std::set<std::string> present(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::optional<EntryKind> inspected = inspect(dir, name);
            if (!inspected) continue;
            const EntryKind kind = *inspected;
            if (kind == EntryKind::SymbolicLink) {
                skip(dir, name, std::string(kLinkNotFollowedReason));
                continue;
            }
            if (kind != EntryKind::RegularFile) {
                skip(dir, name, "not a regular file");
                continue;
            }
            if (const auto safe = checkSegment(name); !safe) {
                skip(dir, name, unsafeNameReason(safe.reason()));
                continue;
            }
            const VersionFolderEntry entry = classifyInVersionFolder(name, present);
            if (entry == VersionFolderEntry::Unpaired) skip(dir, name, unpairedReason(name));
            // Checksum files that have their package pass without a report, as verify() reads them
            // along with it.
            if (entry != VersionFolderEntry::Package) continue;
            PackageRecord record = recordInVersionFolder(segments, name);
            // Counts packages before verification, so those that fail are included. `hashed`
            // counts only those whose content had to be read.
            ++result_.checked;
            if (const auto verified = verify(dir, record, known(dir, record)); !verified) {
                skip(dir, name, verified.reason());
                continue;
            }
            result_.packages.push_back(std::move(record));
        }
    }

    // The index's record of this package file, when the file is unchanged
    // since it was indexed.
    const PackageRecord* known(const DirHandle& dir, const PackageRecord& record) const {
        const auto found = indexed_.find(storedPath(record));
        // Returning null here is not an error: it makes verify() read the whole file, the slower
        // path that needs no index.
        if (found == indexed_.end()) return nullptr;
        try {
            const std::optional<FileStamp> stamp = dir.fileStamp(record.filename);
            return stamp && unchangedSinceIndexed(*found->second, *stamp) ? found->second : nullptr;
        } catch (const StorageError&) {
            return nullptr;  // read it, and report why that fails
        }
    }

    // Fills in the digest and size of a package whose checksum file vouches
    // for it, or says why it does not. A package file unchanged since it was
    // indexed (`known`) keeps the index's digest instead of being read.
    Result<void> verify(const DirHandle& dir, PackageRecord& record, const PackageRecord* known) {
        // Both steps are passed as callables, so neither file is read until verifiedDigest() asks
        // for it. A StorageError becomes a Failure, whose reason ends up in the skip report.
        const auto checksumText = [&]() -> Result<std::string> {
            try {
                return dir.readSmallFile(record.checksumFilename, kMaxChecksumFileBytes);
            } catch (const StorageError& e) {
                return Failure{e.what()};
            }
        };
        const auto packageDigest = [&]() -> Result<std::string> {
            if (!known) return hash(dir, record);
            // known() has already matched this size with the file on disk.
            record.size = known->size;
            return known->sha256;
        };
        const Result<std::string> digest = verifiedDigest(record.filename, checksumText, packageDigest);
        if (!digest) return Failure{digest.reason()};
        // The size may already be set when verification fails, but the caller drops such a record,
        // so a half-filled one is never listed.
        record.sha256 = *digest;
        return {};
    }

    // The package's SHA-256; its size into `record`.
    Result<std::string> hash(const DirHandle& dir, PackageRecord& record) {
        ++result_.hashed;
        try {
            Sha256 hash;
            record.size = 0;
            // Reading 1 MiB at a time keeps memory use flat for large packages. The size is summed
            // from the same bytes that are hashed, so size and digest describe the same content.
            dir.readFileInChunks(record.filename, 1 << 20, [&](std::string_view bytes) {
                hash.update(bytes);
                record.size += bytes.size();
            });
            return hash.finishHex();
        } catch (const StorageError& e) {
            return Failure{e.what()};
        }
    }

    // The root and the indexed records are borrowed, not copied: both must outlive the scanner,
    // and the vector must not change meanwhile, as the map points into it.
    const DirHandle& root_;
    std::unordered_map<std::string, const PackageRecord*> indexed_;
    ScanResult result_;
};

}  // namespace

bool unchangedSinceIndexed(const PackageRecord& indexed, const FileStamp& file) {
    // A time that cannot be parsed counts as changed, which costs a read but accepts nothing
    // unchecked. For a record added at 12:00:00Z, a file of the same size modified at 11:59:58 is
    // unchanged, and one modified at 12:00:05 is read again.
    const std::optional<std::int64_t> added = utcSeconds(indexed.addedAt);
    return added && file.size == indexed.size && file.modifiedSeconds <= *added;
}

ScanResult scanRepository(const DirHandle& root, const std::vector<PackageRecord>& indexed) {
    return Scanner(root, indexed).run();
}

}  // namespace stowbench
