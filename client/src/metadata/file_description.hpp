#pragma once
// describePackage for a file on disk: reads only the file's beginning.

#include "package_description.hpp"

#include <string>

namespace stowbench {

// A file that cannot be read is described by its name, with the reason in
// the note.
[[nodiscard]] PackageDescription describeFile(const std::string& path, const std::string& name);

}  // namespace stowbench
