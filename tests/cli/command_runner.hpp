#pragma once
// Runs the stowbench command as a user or a build job would: its own
// environment (none of the test's STOWBENCH_* variables leak in), text on
// standard input, and standard error on a pipe or on a terminal.

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace stowbench::test {

struct CommandRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct CommandSetup {
    std::map<std::string, std::string> env{};  // added to a cleaned copy of the test's
    std::string input{};
    bool errOnTerminal = false;  // standard error on a pseudo-terminal
    std::chrono::seconds bound{120};
};

// The executable the build made.
[[nodiscard]] std::string commandExecutable();

[[nodiscard]] CommandRun runCommand(const std::vector<std::string>& args, const CommandSetup& setup = {});

}  // namespace stowbench::test
