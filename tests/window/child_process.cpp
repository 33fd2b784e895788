/*
 * Starts a program with posix_spawn, its two output streams redirected to temporary files, and
 * polls for its end. The constructor builds the environment and spawns; waitForExit reaps the
 * child and stores how it ended; the destructor kills the process group, reaps the child if that
 * is still due and removes the files. Because the output goes to files and not pipes, the child
 * cannot block on a full pipe, and its text can be read while it runs or afterwards.
 */
#include "child_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace stowbench::test {

namespace {

std::vector<std::string> childEnvironment(const std::vector<std::string>& set, const std::vector<std::string>& unset) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable(*entry);
        const std::string name = variable.substr(0, variable.find('='));
        // An entry may be a bare name or a NAME=value pair. For the variable HOME, both "HOME" and
        // "HOME=/tmp" match, but "HOMEPAGE=x" does not, because the equals sign must follow the
        // name directly.
        const auto overridden = [&name](const std::string& other) {
            return other == name || other.starts_with(name + "=");
        };
        if (std::ranges::none_of(unset, overridden) && std::ranges::none_of(set, overridden)) {
            env.push_back(variable);
        }
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

// A fresh file that takes one of the child's output streams.
int captureFile(std::filesystem::path& path) {
    std::string nameTemplate = (std::filesystem::temp_directory_path() / "stowbench-child-output-XXXXXX").string();
    const int fd = mkstemp(nameTemplate.data());
    if (fd < 0) {
        throw std::runtime_error(std::string("cannot create a file for the child's output: ") + std::strerror(errno));
    }
    path = nameTemplate;
    return fd;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The result points into the given strings, so they must outlive it and stay unmodified until the
// spawn. The closing null marks the end of the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& set, const std::vector<std::string>& unset) {
    const int stdoutFd = captureFile(stdoutFile_);
    const int stderrFd = captureFile(stderrFile_);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which lets the destructor address
    // the whole group as -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = childEnvironment(set, unset);
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(envp);
    const int result =
        posix_spawn(&pid_, executable.c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(stdoutFd);
    close(stderrFd);
    // posix_spawn returns its error number, so the message is built from result and not from
    // errno.
    if (result != 0) {
        throw std::runtime_error("cannot start " + executable + ": " + std::strerror(result));
    }
}

ChildProcess::~ChildProcess() {
    // The kill is sent even when the child was already reaped, since helpers may still be running
    // in its group.
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);  // the child's own group: the program and its web view helpers
        if (!reaped_) {
            waitpid(pid_, nullptr, 0);
        }
    }
    std::error_code ignored;
    std::filesystem::remove(stdoutFile_, ignored);
    std::filesystem::remove(stderrFile_, ignored);
}

std::optional<int> ChildProcess::waitForExit(const std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!reaped_) {
        int status = 0;
        // With WNOHANG the call returns 0 while the child runs, so the loop polls about every 5
        // ms. A bound of 0 still checks once.
        const pid_t result = waitpid(pid_, &status, WNOHANG);
        if (result == pid_) {
            reaped_ = true;
            // After a signal status_ stays empty, so the caller gets no value and tells this case
            // from a timeout through exitedBySignal.
            signalled_ = WIFSIGNALED(status);
            if (WIFEXITED(status)) {
                status_ = WEXITSTATUS(status);
            }
            break;
        }
        if (result < 0 || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Once the child is reaped, later calls skip the loop and return the stored status, as a pid
    // can be waited for only once.
    return status_;
}

std::string ChildProcess::standardOutput() const { return fileText(stdoutFile_); }

std::string ChildProcess::standardError() const { return fileText(stderrFile_); }

}  // namespace stowbench::test
