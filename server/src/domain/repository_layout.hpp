#pragma once

#include "package_record.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

inline constexpr std::string_view kChecksumSuffix = ".checksum";

// The folder of a package version relative to the root:
// linux/<distro>/<release>/<package>/<version> or windows/<package>/<version>.
[[nodiscard]] std::filesystem::path versionFolder(const PackageRecord& record);

// Where the package file lies relative to the root, with '/' separators.
[[nodiscard]] std::string storedPath(const PackageRecord& record);

// The identity of the file `filename` in the version folder whose path
// segments, from "linux" or "windows" on, are `folder`.
[[nodiscard]] PackageRecord recordInVersionFolder(const std::vector<std::string>& folder, const std::string& filename);

}  // namespace stowbench
