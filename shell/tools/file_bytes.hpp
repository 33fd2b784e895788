#pragma once
// Whole-file reads and writes for the build steps, apart from the code that
// turns bytes into source text so that stays free of I/O.

#include <string>
#include <string_view>

namespace stowbench::tools {

// Reads a whole file; throws std::runtime_error naming the file on failure.
[[nodiscard]] std::string readFileBytes(const std::string& path);

// Writes a whole file; throws std::runtime_error naming the file on failure.
void writeFileBytes(const std::string& path, std::string_view content);

}  // namespace stowbench::tools
