#pragma once
// A Debian package's own name and version, from the control file inside
// its control.tar member. Reads from the first bytes of the file: the
// control member comes before the data, so the whole file is never needed.

#include "package_metadata.hpp"
#include "result.hpp"

#include <cstddef>
#include <string_view>

namespace stowbench {

// A control file larger than this is refused; real ones are a few KiB.
inline constexpr std::size_t kMaxDebControlBytes = 64 * 1024;

// `leadingBytes` is the file or its beginning. The answer names the package
// and its version with os "linux"; a failure says why the bytes are not a
// readable Debian package (or the control member lies past what was given).
[[nodiscard]] Result<PackageMetadata> readDebMetadata(std::string_view leadingBytes);

// The first paragraph's Package and Version fields of a control file.
[[nodiscard]] Result<PackageMetadata> parseDebControl(std::string_view control);

}  // namespace stowbench
