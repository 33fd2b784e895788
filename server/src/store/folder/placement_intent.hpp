#pragma once

#include "file_id.hpp"
#include "package_record.hpp"
#include "result.hpp"

#include <string>
#include <string_view>

namespace stowbench {

// An upload about to move its two files into their version folder, written
// down before the first move and removed once the index holds the record
// (or the files are taken back). One left at start belongs to an upload a
// crash cut off: the files it names, recognised by device and inode, are
// that upload's and no one else's.
struct PlacementIntent {
    PackageRecord record;  // identity and file names; the rest is not kept
    FileId packageFile;
    FileId checksumFile;
};

[[nodiscard]] std::string formatPlacementIntent(const PlacementIntent& intent);
// Refuses anything formatPlacementIntent() would not write, and names that
// could lead outside the record's version folder.
[[nodiscard]] Result<PlacementIntent> parsePlacementIntent(std::string_view text);

}  // namespace stowbench
