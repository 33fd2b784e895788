#pragma once
// Runs the program under test as a child in its own process group, so the
// web view's helper processes go with it when a test ends early.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace stowbench::test {

class ChildProcess {
public:
    // Environment: the current one with `unset` removed and `set` added.
    ChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& set, const std::vector<std::string>& unset);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }

    // The exit status once the child has exited on its own within the
    // bound; nothing if it is still running or ended by a signal.
    [[nodiscard]] std::optional<int> waitForExit(std::chrono::milliseconds bound);
    [[nodiscard]] bool exitedBySignal() const { return signalled_; }

    // What the child wrote on standard output and standard error so far.
    [[nodiscard]] std::string standardOutput() const;
    [[nodiscard]] std::string standardError() const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    bool signalled_ = false;
    std::optional<int> status_;
    std::filesystem::path stdoutFile_;
    std::filesystem::path stderrFile_;
};

}  // namespace stowbench::test
