#pragma once
// An RPM package's own name, version and release, from its header: the
// lead, the signature header and the main header come first in the file,
// before the payload, so the beginning of the file is enough.

#include "package_metadata.hpp"
#include "result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace stowbench {

// Bounds on one header: more index entries or data than rpm itself writes
// is refused before anything is read from it.
inline constexpr std::size_t kMaxRpmIndexEntries = 0xffff;
inline constexpr std::size_t kMaxRpmHeaderData = 256 * 1024 * 1024;

// Name, "[epoch:]version-release" and os "linux"; distro and release are
// suggested from a distribution tag in the release ("1.el9", "2.fc40").
[[nodiscard]] Result<PackageMetadata> readRpmMetadata(std::string_view leadingBytes);

// The distribution an RPM release names by its tag: "1.el9_3" gives distro
// "rhel" and release "9", "2.fc40" "fedora" and "40"; both empty without one.
struct DistributionSuggestion {
    std::string distro;
    std::string release;

    bool operator==(const DistributionSuggestion&) const = default;
};
[[nodiscard]] DistributionSuggestion rpmDistribution(std::string_view release);

}  // namespace stowbench
