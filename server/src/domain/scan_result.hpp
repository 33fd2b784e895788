#pragma once

#include "repository_layout.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace stowbench {

// An entry of a store's layout that is no verified package, and why.
struct SkippedEntry {
    std::string path;  // relative to the root (or the object store's prefix)
    std::string reason;
};

// What a store's scan found.
struct ScanResult {
    std::vector<PackageRecord> packages;  // verified package files
    std::vector<SkippedEntry> skipped;
    // What the store removed of its own leftovers (uploads abandoned long
    // ago), relative to the root.
    std::vector<std::string> removedLeftovers;
    std::size_t checked = 0;  // package files with a checksum file beside them
    std::size_t hashed = 0;   // of those, the ones read in full
};

}  // namespace stowbench
