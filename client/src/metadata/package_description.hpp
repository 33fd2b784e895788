#pragma once
// One chosen file's suggested upload values: read from the package's own
// bytes where it says them (a .deb's control file, an .rpm's header), from
// its file name for the rest.

#include "package_metadata.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace stowbench {

// How much of a file the readers need: the control member of a .deb and
// the headers of an .rpm come first and are far smaller than this.
inline constexpr std::size_t kPackageLeadingBytes = 256 * 1024;

enum class MetadataSource {
    Package,   // name and version read from the package itself
    FileName,  // suggested by the file name only
    None,      // nothing known: the user types every value
};

struct PackageDescription {
    PackageMetadata metadata;
    MetadataSource source = MetadataSource::None;
    // Why a file that looks like a package could not be read as one, so
    // the user knows the values come from its name only. Empty otherwise.
    std::string note{};
};

// `leadingBytes` is the file's beginning, up to kPackageLeadingBytes.
[[nodiscard]] PackageDescription describePackage(std::string_view fileName, std::string_view leadingBytes);

}  // namespace stowbench
