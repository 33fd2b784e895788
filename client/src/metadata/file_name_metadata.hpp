#pragma once
// What a package's file name suggests, for the files whose bytes say
// nothing readable (tarballs, zips, installers) or cannot be read.

#include "package_metadata.hpp"
#include "result.hpp"

#include <string_view>

namespace stowbench {

// From the usual forms: "name_version_arch.deb", "name-version-release.arch.rpm",
// wheels, "name-version.tar.gz", "name-version-win64.zip"; ".msi", ".exe"
// and ".zip" suggest os "windows". A name that follows none says so.
[[nodiscard]] Result<PackageMetadata> metadataFromFileName(std::string_view fileName);

}  // namespace stowbench
