#pragma once

#include "repository.hpp"
#include "repository_setup.hpp"

#include <chrono>
#include <filesystem>
#include <memory>

namespace stowbench::test {

// The repository the server opens by default: folders below `root` and a
// SQLite index in its state folder.
[[nodiscard]] inline std::unique_ptr<Repository> openDefaultRepository(const std::filesystem::path& root) {
    ServerOptions options;
    options.root = root;
    // Folders and SQLite are always within reach: nothing to wait for.
    return openRepository(options, [](std::chrono::seconds) { return true; });
}

}  // namespace stowbench::test
