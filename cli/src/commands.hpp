/*
 * Declares the entry points that main calls by subcommand name once the arguments are parsed. Each
 * takes the parsed invocation, reports through the shared console and hands back a status from
 * exit_status.hpp.
 */
#pragma once
// One function per subcommand: each returns the exit status.

#include "command_line.hpp"
#include "session.hpp"

namespace stowbench::cli {

[[nodiscard]] int runUpload(const Invocation& invocation, Console& console);
[[nodiscard]] int runList(const Invocation& invocation, Console& console);
[[nodiscard]] int runDownload(const Invocation& invocation, Console& console);
[[nodiscard]] int runDelete(const Invocation& invocation, Console& console);
[[nodiscard]] int runSync(const Invocation& invocation, Console& console);
[[nodiscard]] int runLogin(const Invocation& invocation, Console& console);
[[nodiscard]] int runLogout(const Invocation& invocation, Console& console);

}  // namespace stowbench::cli
