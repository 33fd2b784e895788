/*
 * Starts the command as a child process, feeds it its input, collects both output streams and
 * reports the exit code. The environment is built first, then the pipes, and the child's ends are
 * closed in the parent right after the spawn, because otherwise the reads would not see the end of
 * the output. A command whose streams are still open at the time limit is killed before it is
 * waited for.
 */
#include "command_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace stowbench::test {

std::string commandExecutable() { return STOWBENCH_CLI; }

CommandRun runCommand(const std::vector<std::string>& args, const CommandSetup& setup) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // The suite's own settings must not steer the command, and no test
        // may reach the keyring of the session it runs in.
        if (text.starts_with("STOWBENCH_") || text.starts_with("NO_COLOR=")) continue;
        // The session's own bus address is passed on only when the setup names one or
        // STOWBENCH_SECRET_SESSION is set.
        if (text.starts_with("DBUS_SESSION_BUS_ADDRESS=") && !setup.env.contains("DBUS_SESSION_BUS_ADDRESS") &&
            !std::getenv("STOWBENCH_SECRET_SESSION")) {
            continue;
        }
        env.push_back(text);
    }
    // Leaving the variable out would not be enough, since a D-Bus library may then look for the
    // user's default bus. An address where nothing listens prevents that.
    if (!std::getenv("STOWBENCH_SECRET_SESSION") && !setup.env.contains("DBUS_SESSION_BUS_ADDRESS")) {
        env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/stowbench-test-bus");
    }
    for (const auto& [name, value] : setup.env) env.push_back(name + "=" + value);
    // These pointers lead into the strings of env, so env must not change from here until the
    // spawn. The same holds for argv and argvText.
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText = {commandExecutable()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's ends out of the child. If the child inherited in[1], it
    // would hold its own input open and wait for an end that never comes.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (setup.errOnTerminal) {
        // err[0] is the controlling side, read here, and err[1] is the terminal the child sees.
        // openpty has no close-on-exec option, so the flag is set afterwards.
        if (::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(err[1], F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so descriptors 0, 1 and 2 survive into the command.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) throw std::runtime_error("cannot start " + argvText[0]);
    std::size_t written = 0;
    while (written < setup.input.size()) {
        // A pipe may take only part of the input; the rest follows in the next round.
        const ssize_t n = ::write(in[1], setup.input.data() + written, setup.input.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(in[1]);

    CommandRun run;
    const auto deadline = std::chrono::steady_clock::now() + setup.bound;
    bool outOpen = true, errOpen = true;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
        // poll skips a negative descriptor, so a stream that has ended is no longer watched.
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        // The wait of 100 ms lets the loop look at the deadline even when the command prints
        // nothing.
        if (::poll(fds, 2, 100) <= 0) continue;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // A pipe ends with a read of 0, a pseudo-terminal on Linux with an error once its
            // other side is closed; both mean the stream is finished.
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
            } else {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    // Without the kill, waitpid could block on a command that never ends.
    if (outOpen || errOpen) ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // A command ended by a signal, including the kill above, reports -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace stowbench::test
