#pragma once

#include "package_record.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace stowbench {

inline constexpr std::string_view kChecksumSuffix = ".checksum";

// The folder of a package version relative to the root:
// linux/<distro>/<release>/<package>/<version> or windows/<package>/<version>.
[[nodiscard]] std::filesystem::path versionFolder(const PackageRecord& record);

// Where the package file lies relative to the root, with '/' separators.
[[nodiscard]] std::string storedPath(const PackageRecord& record);

}  // namespace stowbench
