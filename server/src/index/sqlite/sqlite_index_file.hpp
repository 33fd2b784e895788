#pragma once

#include <filesystem>

namespace stowbench {

// The SQLite index of the repository at `root`: <root>/.stowbench/index.sqlite3.
[[nodiscard]] std::filesystem::path sqliteIndexFile(const std::filesystem::path& root);

// Moves the SQLite index of the repository at `root` and its journal files
// aside, as .stowbench/index.sqlite3.set-aside-<UTC time>, for a rebuild.
void setIndexAside(const std::filesystem::path& root);

}  // namespace stowbench
