#pragma once

#include "dir_handle.hpp"
#include "scan_result.hpp"

namespace stowbench {

// Whether an indexed package file can be taken as verified without reading
// it: it has the size its record says and has not been written since the
// record was added (`addedAt`, UTC ISO 8601, to the second).
[[nodiscard]] bool unchangedSinceIndexed(const PackageRecord& indexed, const FileStamp& file);

// Walks linux/<distro>/<release>/<package>/<version>/ and
// windows/<package>/<version>/ below `root`. A package is a file with
// <file>.checksum beside it whose single line names the file and carries its
// SHA-256. Everything else in those trees that is not such a checksum file is
// reported as skipped, with the reason. Symbolic links are never followed,
// and only regular files are read (a FIFO would block the scan). A package
// of `indexed` found unchanged is not read again; its checksum file still is.
[[nodiscard]] ScanResult scanRepository(const DirHandle& root, const std::vector<PackageRecord>& indexed);

}  // namespace stowbench
