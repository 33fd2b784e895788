#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace stowbench::test {

// The path of the stowbench-server executable under test, from the
// STOWBENCH_SERVER environment variable that CTest sets.
[[nodiscard]] std::string serverExecutable();

// Runs the real server on a free loopback port (it is started with port 0
// and reports the port it bound) and stops it when the object goes. Its
// standard error goes to `errorLog` when given.
class ServerProcess {
public:
    explicit ServerProcess(const std::filesystem::path& root, const std::vector<std::string>& extraArgs = {},
                           const std::optional<std::filesystem::path>& errorLog = std::nullopt);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] pid_t pid() const { return pid_; }
    // The line the server printed when it started: where it listens and
    // which store and index it runs on.
    [[nodiscard]] const std::string& startUpLine() const { return startUpLine_; }
    // Ends the process with SIGKILL, as a crash would, and reaps it.
    void killHard();
    // Sends SIGTERM and waits up to `bound` for the process to end; false
    // (and a SIGKILL) when it did not.
    [[nodiscard]] bool terminate(std::chrono::seconds bound);

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string startUpLine_;
};

// Whether a server's start-up line names an object store for its files and
// PostgreSQL for its index.
[[nodiscard]] bool runsOnSharedEngines(const std::string& startUpLine);

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the executable with `args` to completion; one still running after
// `bound` is killed and reported with exit code -1.
[[nodiscard]] CliResult runServerCli(const std::vector<std::string>& args,
                                     std::chrono::seconds bound = std::chrono::seconds(30));

}  // namespace stowbench::test
