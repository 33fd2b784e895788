#pragma once
// The rules every store's scan follows, whether it walks folders or lists
// objects: which entries of the layout are packages, which are skipped and
// the reason given, and how a package is checked against its checksum file.

#include "result.hpp"

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace stowbench {

inline constexpr std::string_view kLinkNotFollowedReason = "symbolic links are not followed";
inline constexpr std::string_view kOutsideLayoutReason = "file outside the package layout";

// Why an entry whose name is no safe path segment is skipped, from the
// segment check's reason.
[[nodiscard]] std::string unsafeNameReason(const std::string& segmentReason);

enum class VersionFolderEntry {
    Package,          // its checksum file lies beside it
    PackageChecksum,  // the checksum file of a package beside it
    Unpaired,         // neither: skipped, see unpairedReason
};

// What the file `name` is among the files `names` of one version folder.
[[nodiscard]] VersionFolderEntry classifyInVersionFolder(const std::string& name, const std::set<std::string>& names);
[[nodiscard]] std::string unpairedReason(const std::string& name);

// The digest of the package `filename`, once its checksum file vouches for
// it: the file's one line names the package and carries the digest that
// `packageDigest` gives (SHA-256, lower-case hex). `checksumText` reads the
// checksum file. Either may fail with the reason it cannot read; the
// failure then says which of the two it was.
[[nodiscard]] Result<std::string> verifiedDigest(const std::string& filename,
                                                 const std::function<Result<std::string>()>& checksumText,
                                                 const std::function<Result<std::string>()>& packageDigest);

}  // namespace stowbench
