#pragma once

#include "command_line.hpp"
#include "repository.hpp"

#include <memory>
#include <string>

namespace stowbench {

// The repository the options ask for: folders or an object store for the
// files, SQLite or PostgreSQL for the index. Throws with the reason when an
// engine cannot be reached (wrong credentials, no such bucket, no database).
[[nodiscard]] std::unique_ptr<Repository> openRepository(const ServerOptions& options);

// Where the repository lives, for the start-up line; never credentials.
[[nodiscard]] std::string describeRepository(const ServerOptions& options);

}  // namespace stowbench
