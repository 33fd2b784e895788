#pragma once

#include <string>
#include <string_view>

namespace stowbench {

// Natural version comparison: runs of digits compare by numeric value, other
// runs byte by byte, and '~' sorts before everything, even the end of the
// text, so that "1.0~rc1" comes before "1.0". Texts that compare equal this
// way ("1.01" and "1.1") are ordered by their bytes, keeping the order total.
// Returns <0, 0 or >0.
int compareVersions(std::string_view a, std::string_view b);

// Bytes whose plain byte order (memcmp, an index's BLOB or bytea order) is
// compareVersions' order, so an index can sort and page by version itself.
[[nodiscard]] std::string versionSortKey(std::string_view version);

// Orders version texts oldest first.
struct VersionLess {
    bool operator()(std::string_view a, std::string_view b) const { return compareVersions(a, b) < 0; }
};

}  // namespace stowbench
