#pragma once

#include "command_line.hpp"
#include "repository.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace stowbench {

// Waits for the given time; false when the server is asked to stop meanwhile.
using StartupPause = std::function<bool(std::chrono::seconds)>;

// The repository the options ask for: folders or an object store for the
// files, SQLite or PostgreSQL for the index. An engine out of reach is tried
// again for up to options.engineWaitSeconds, with a line on standard error
// for each attempt; nothing when the server was asked to stop meanwhile.
// Throws with the reason when an engine refuses (wrong credentials, no such
// bucket, no database) or is still out of reach after the wait.
[[nodiscard]] std::unique_ptr<Repository> openRepository(const ServerOptions& options, const StartupPause& pause);

// Where the repository lives, for the start-up line; never credentials.
[[nodiscard]] std::string describeRepository(const ServerOptions& options);

}  // namespace stowbench
