/*
 * Settles which server and token a subcommand uses, writes its messages, and turns an HttpOutcome
 * into text and an exit status. serverOf picks and checks the address, and openSession adds the
 * token that belongs to it. A keyring failure does not stop openSession; it waits in the Session
 * until failureText has a 401 to explain. The Console's writers share one mutex and the
 * progressShown_ flag, so a message first wipes the progress line standing on the terminal.
 */
#include "session.hpp"

#include "exit_status.hpp"
#include "server_answers.hpp"
#include "server_url.hpp"
#include "token_keyring.hpp"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace stowbench::cli {

// colour_ reads errTerminal_, which works because errTerminal_ is declared first and so
// initialised first. An empty NO_COLOR counts as unset.
Console::Console()
    : errTerminal_(::isatty(STDERR_FILENO) == 1),
      colour_(errTerminal_ && (std::getenv("NO_COLOR") == nullptr || *std::getenv("NO_COLOR") == '\0')) {}

void Console::out(const std::string& line) {
    const std::scoped_lock lock(mutex_);
    // The progress line sits on standard error without a newline; it is wiped and flushed before
    // the result goes to the other stream, or the two would share a terminal row.
    if (progressShown_) std::cerr << "\r\033[K" << std::flush;
    std::cout << line << '\n' << std::flush;
}

void Console::error(const std::string& message) {
    const std::scoped_lock lock(mutex_);
    if (progressShown_) std::cerr << "\r\033[K";
    std::cerr << (colour_ ? "stowbench: \033[31merror:\033[0m " : "stowbench: error: ") << message << '\n'
              << std::flush;
}

void Console::note(const std::string& message) {
    const std::scoped_lock lock(mutex_);
    if (progressShown_) std::cerr << "\r\033[K";
    std::cerr << "stowbench: " << message << '\n' << std::flush;
}

void Console::progress(const std::string& line) {
    if (!errTerminal_) return;
    const std::scoped_lock lock(mutex_);
    std::cerr << "\r\033[K" << line << std::flush;
    progressShown_ = true;
}

void Console::endProgress() {
    const std::scoped_lock lock(mutex_);
    if (progressShown_) std::cerr << "\r\033[K" << std::flush;
    progressShown_ = false;
}

Result<std::string> serverOf(const Invocation& invocation) {
    std::string server;
    if (const auto given = invocation.value("server")) {
        server = *given;
    } else if (const char* variable = std::getenv("STOWBENCH_SERVER"); variable && *variable) {
        // An empty variable counts as unset and leaves the default below in force.
        server = variable;
    } else {
        server = kDefaultServer;
    }
    // The normalised text is what gets checked, returned and, in openSession, used to look up the
    // token.
    server = normalizedServerAddress(server);
    if (const Result<ServerUrl> url = parseServerUrl(server); !url) return Failure{url.reason()};
    return server;
}

Result<Session> openSession(const Invocation& invocation, bool wantToken) {
    Result<std::string> server = serverOf(invocation);
    if (!server) return Failure{server.reason()};
    Session session;
    session.server = std::move(*server);
    if (!wantToken) return session;
    if (const char* variable = std::getenv("STOWBENCH_TOKEN"); variable && *variable) {
        session.token = variable;
    } else {
        const Result<std::optional<std::string>> saved = lookUpToken(session.server);
        if (saved) {
            session.token = *saved;
        } else {
            // Kept rather than returned as a failure, so that a request which needs no token still
            // goes ahead.
            session.keyringProblem = saved.reason();
        }
    }
    return session;
}

int exitStatusOf(const HttpOutcome& outcome) {
    if (!outcome.ok()) {
        switch (outcome.failure) {
            case HttpFailure::Unreachable:
            case HttpFailure::Certificate:
                return kExitUnreachable;
            case HttpFailure::Refused:
                // The failure kind does not tell a refused token from an unusable address, so the
                // word "token" in the error text decides. Rewording those errors changes the exit
                // status.
                return outcome.error.find("token") != std::string::npos ? kExitNotAllowed : kExitUsage;
            default:
                return kExitSomeFailed;
        }
    }
    if (outcome.status() == 401 || outcome.status() == 403) return kExitNotAllowed;
    // A 3xx lands in kExitSomeFailed like the remaining statuses outside 2xx.
    return outcome.status() >= 200 && outcome.status() <= 299 ? kExitDone : kExitSomeFailed;
}

std::string failureText(const HttpOutcome& outcome, const Session& session) {
    if (!outcome.ok()) return outcome.error;
    std::string text = "the server answered " + std::to_string(outcome.status()) + ": " + failureReason(outcome.body);
    if (outcome.status() == 401 && !session.token) {
        text += session.keyringProblem ? " (no token: STOWBENCH_TOKEN is not set and the keyring could not be read: " +
                                             *session.keyringProblem + ")"
                                       : " (no token: set STOWBENCH_TOKEN or run stowbench login)";
    }
    return text;
}

}  // namespace stowbench::cli
