#pragma once

#include <filesystem>

namespace stowbench {

// Creates the root and its .stowbench folder for the server's own files;
// returns the root's absolute path.
[[nodiscard]] std::filesystem::path prepareRepositoryRoot(const std::filesystem::path& root);

}  // namespace stowbench
