#include "server_process.hpp"

#include "engines.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace stowbench::test {
namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

pid_t spawn(const std::vector<std::string>& args, Pipe* out, Pipe* err,
            const std::optional<std::filesystem::path>& errorLog = std::nullopt) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) posix_spawn_file_actions_adddup2(&actions, out->write, 1);
    if (err) posix_spawn_file_actions_adddup2(&actions, err->write, 2);
    if (errorLog) posix_spawn_file_actions_addopen(&actions, 2, errorLog->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

// Reads from `fd` until `done` says the text is complete or the bound passes.
template <typename Done>
std::string read_until(int fd, Done done, std::chrono::seconds bound) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done(text) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

}  // namespace

std::string serverExecutable() {
    const char* path = std::getenv("STOWBENCH_SERVER");
    if (!path || !*path) throw std::runtime_error("STOWBENCH_SERVER is not set; run these tests through ctest");
    return path;
}

ServerProcess::ServerProcess(const std::filesystem::path& root, const std::vector<std::string>& extraArgs,
                             const std::optional<std::filesystem::path>& errorLog) {
    std::vector<std::string> args = {serverExecutable(), "--root", root.string(), "--listen", "127.0.0.1:0"};
    const std::vector<std::string> shared = sharedEngineServerArgs();
    args.insert(args.end(), shared.begin(), shared.end());
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    Pipe out;
    pid_ = spawn(args, &out, nullptr, errorLog);
    out.closeWrite();
    // http:// or, with --tls-cert, https://
    const std::string marker = "://127.0.0.1:";
    const std::string text = read_until(
        out.read, [&](const std::string& t) { return t.find('\n') != std::string::npos; }, std::chrono::seconds(30));
    const std::size_t at = text.find("listening on http") == std::string::npos ? std::string::npos : text.find(marker);
    if (at == std::string::npos) {
        killHard();
        throw std::runtime_error("server did not report its port; it wrote: " + text);
    }
    port_ = std::atoi(text.c_str() + at + marker.size());
    startUpLine_ = text.substr(0, text.find('\n'));
    // A suite meant for the engines must not pass quietly on folders and
    // SQLite because its settings did not reach the server.
    if (!shared.empty() && !runsOnSharedEngines(startUpLine_)) {
        killHard();
        throw std::runtime_error("the server was given the engines but does not run on them: " + startUpLine_);
    }
}

bool runsOnSharedEngines(const std::string& startUpLine) {
    return startUpLine.find(" s3://") != std::string::npos &&
           startUpLine.find("the index in PostgreSQL") != std::string::npos;
}

ServerProcess::~ServerProcess() {
    if (pid_ <= 0) return;
    // A server that ignores SIGTERM must not hang the suite.
    if (!terminate(std::chrono::seconds(30))) ADD_FAILURE() << "the server did not stop on SIGTERM";
}

bool ServerProcess::terminate(std::chrono::seconds bound) {
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            killHard();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return true;
}

void ServerProcess::killHard() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

CliResult runServerCli(const std::vector<std::string>& args, std::chrono::seconds bound) {
    std::vector<std::string> argv = {serverExecutable()};
    argv.insert(argv.end(), args.begin(), args.end());
    Pipe out;
    Pipe err;
    const pid_t pid = spawn(argv, &out, &err);
    out.closeWrite();
    err.closeWrite();
    CliResult result;
    const auto eof = [](const std::string&) { return false; };
    result.out = read_until(out.read, eof, bound);
    result.err = read_until(err.read, eof, std::chrono::seconds(1));
    // Its output has ended; give it a moment to exit before calling it stuck.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace stowbench::test
