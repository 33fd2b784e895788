#pragma once
// What every subcommand shares: the server and the token it goes with,
// where messages go, and how an outcome becomes a message and an exit
// status.

#include "command_line.hpp"
#include "http_client.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace stowbench::cli {

inline constexpr const char* kDefaultServer = "http://127.0.0.1:8080";

// Standard output for results, standard error for everything else; one
// line at a time whatever thread writes.
class Console {
public:
    Console();
    void out(const std::string& line);
    void error(const std::string& message);
    void note(const std::string& message);
    // A progress line, redrawn in place; only on a terminal.
    void progress(const std::string& line);
    void endProgress();
    [[nodiscard]] bool errorIsTerminal() const { return errTerminal_; }

private:
    std::mutex mutex_;
    bool errTerminal_ = false;
    bool colour_ = false;
    bool progressShown_ = false;
};

struct Session {
    std::string server;
    std::optional<std::string> token;
    // Why the keyring gave no token, said when the server wants one.
    std::optional<std::string> keyringProblem;
};

// The server from --server, STOWBENCH_SERVER or the default, checked; the
// token from STOWBENCH_TOKEN, else the keyring entry of that server.
[[nodiscard]] Result<Session> openSession(const Invocation& invocation, bool wantToken = true);

// The server address alone, checked (login and logout).
[[nodiscard]] Result<std::string> serverOf(const Invocation& invocation);

// The exit status an outcome that did not succeed calls for.
[[nodiscard]] int exitStatusOf(const HttpOutcome& outcome);

// What went wrong, for a person: the error with no answer, or the status
// and the server's reason.
[[nodiscard]] std::string failureText(const HttpOutcome& outcome, const Session& session);

}  // namespace stowbench::cli
