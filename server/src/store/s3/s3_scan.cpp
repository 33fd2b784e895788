/*
 * Sorts a flat object listing into packages, skipped entries and stale leftovers without making
 * any request. The first pass over the listing sets aside the server's own bookkeeping keys,
 * rejects names outside the layout and groups the rest by version folder. The second pass
 * classifies each file, which needs the complete set of names in its folder and so can't happen
 * while the listing is still being read. Staging keys carry their start time in the name, and the
 * same format is read back here to judge their age.
 */
#include "s3_scan.hpp"

#include "path_segment.hpp"
#include "scan_rules.hpp"

#include <charconv>
#include <map>
#include <set>

namespace stowbench {
namespace {

std::vector<std::string> split(std::string_view path) {
    // The result holds at least one segment, even for an empty path, so callers may read
    // segments[0]. Doubled slashes give empty segments.
    std::vector<std::string> segments;
    while (true) {
        const std::size_t slash = path.find('/');
        segments.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return segments;
        path.remove_prefix(slash + 1);
    }
}

std::string join(const std::vector<std::string>& segments, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += (i ? "/" : "") + segments[i];
    return path;
}

// Seconds since the epoch at the start of a staging name, if any.
std::optional<std::int64_t> stagedAt(std::string_view name) {
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), seconds);
    // "1700000000-ab12" gives 1700000000; a name without leading digits, without the '-' after
    // them, or with a number too large for 64 bits gives nothing.
    if (error != std::errc() || end == name.data() || *end != '-') return std::nullopt;
    return seconds;
}

}  // namespace

std::string stagingKey(const std::string& prefix, std::int64_t unixSeconds, const std::string& unique) {
    return (prefix.empty() ? "" : prefix + "/") + std::string(kStagingFolder) + std::to_string(unixSeconds) + "-" +
           unique;
}

ObjectScanPlan planObjectScan(const std::string& prefix, const std::vector<S3ObjectEntry>& objects,
                              std::int64_t staleBefore) {
    const std::string below = prefix.empty() ? "" : prefix + "/";
    ObjectScanPlan plan;
    // Version folder -> file name -> size, for the files in the layout.
    std::map<std::string, std::map<std::string, std::uint64_t>> folders;
    std::map<std::string, std::set<std::string>> folderNames;
    std::map<std::string, std::vector<std::string>> folderSegments;
    for (const S3ObjectEntry& object : objects) {
        if (!object.key.starts_with(below)) continue;
        const std::string relative = object.key.substr(below.size());
        if (relative.starts_with(kStagingFolder)) {
            const auto at = stagedAt(std::string_view(relative).substr(kStagingFolder.size()));
            // A staging name with no readable time counts as stale at once, whereas a placement
            // intent below is kept when its modification time is unknown.
            if (!at || *at < staleBefore) plan.staleStagingKeys.push_back(object.key);
            continue;
        }
        if (relative.starts_with(kPlacingFolder)) {
            if (object.modifiedAt && *object.modifiedAt < staleBefore) plan.staleIntentKeys.push_back(object.key);
            continue;
        }
        // Zero-length "folder" objects that some tools create.
        if (relative.ends_with('/')) continue;
        const std::vector<std::string> segments = split(relative);
        // The depth counts the tree and the file name: linux/debian/12/foo/1.0/foo.deb has 6
        // segments, windows/foo/1.0/foo.msi has 4. Removal intents start with another segment, get
        // depth 0 and are passed over here.
        const std::size_t depth = segments[0] == "linux" ? 6 : segments[0] == "windows" ? 4 : 0;
        if (depth == 0) continue;  // outside the two trees, as in a folder scan
        bool safe = true;
        for (std::size_t i = 1; i < segments.size() && safe; ++i) {
            if (const auto checked = checkSegment(segments[i]); !checked) {
                // The path is reported only as far as the bad segment.
                plan.skipped.push_back({join(segments, i + 1), unsafeNameReason(checked.reason())});
                safe = false;
            }
        }
        if (!safe) continue;
        if (segments.size() != depth) {
            plan.skipped.push_back({relative, std::string(kOutsideLayoutReason)});
            continue;
        }
        const std::string folder = join(segments, depth - 1);
        folders[folder][segments.back()] = object.size;
        folderNames[folder].insert(segments.back());
        folderSegments[folder] = std::vector<std::string>(segments.begin(), segments.end() - 1);
    }
    for (const auto& [folder, files] : folders) {
        const std::vector<std::string>& segments = folderSegments[folder];
        const std::set<std::string>& names = folderNames[folder];
        for (const auto& [name, size] : files) {
            const VersionFolderEntry entry = classifyInVersionFolder(name, names);
            if (entry == VersionFolderEntry::Unpaired)
                plan.skipped.push_back({folder + "/" + name, unpairedReason(name)});
            if (entry != VersionFolderEntry::Package) continue;
            ObjectCandidate candidate;
            candidate.record = recordInVersionFolder(segments, name);
            candidate.record.size = size;
            // The folder was cut relative to the prefix, so the prefix goes back on to give full
            // keys.
            candidate.packageKey = below + folder + "/" + name;
            candidate.checksumKey = below + folder + "/" + candidate.record.checksumFilename;
            plan.candidates.push_back(std::move(candidate));
        }
    }
    return plan;
}

}  // namespace stowbench
