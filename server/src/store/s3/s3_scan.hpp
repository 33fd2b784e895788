#pragma once

#include "s3_xml.hpp"
#include "scan_result.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace stowbench {

// A package file found in a listing, with its checksum object beside it;
// sha256 is still to be checked.
struct ObjectCandidate {
    PackageRecord record;  // identity and size
    std::string packageKey;
    std::string checksumKey;
};

struct ObjectScanPlan {
    std::vector<ObjectCandidate> candidates;
    std::vector<SkippedEntry> skipped;
    std::vector<std::string> staleStagingKeys;  // staged uploads abandoned long ago
    std::vector<std::string> staleIntentKeys;   // placement intents left long ago
};

// The folder name, below the prefix, of uploads in progress.
inline constexpr std::string_view kStagingFolder = ".stowbench/incoming/";
// The folder name, below the prefix, of uploads moving into place: one
// intent object each, naming the record, until the record is committed.
inline constexpr std::string_view kPlacingFolder = ".stowbench/placing/";

// The folder name, below the prefix, of removals in progress: one intent
// object each, naming the record, until its objects are gone.
inline constexpr std::string_view kRemovingFolder = ".stowbench/removing/";

// The staging key of an upload begun at `unixSeconds`.
[[nodiscard]] std::string stagingKey(const std::string& prefix, std::int64_t unixSeconds, const std::string& unique);

// Sorts a listing of the keys below `prefix` by the layout's rules, as a
// scan of the folders would: packages with their checksum object beside
// them, every other key of the linux/ and windows/ trees skipped with the
// reason. Staged uploads older than `staleBefore` are to be removed, and
// placement intents older than that are to be settled.
[[nodiscard]] ObjectScanPlan planObjectScan(const std::string& prefix, const std::vector<S3ObjectEntry>& objects,
                                            std::int64_t staleBefore);

}  // namespace stowbench
