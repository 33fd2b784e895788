// stowbench login and logout: the server's token in the desktop keyring,
// the same entry the window uses. The token is read without echo and never
// printed.

#include "commands.hpp"
#include "exit_status.hpp"
#include "token_keyring.hpp"
#include "token_text.hpp"
#include "token_transport.hpp"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace stowbench::cli {

namespace {

// Echo off while the line is typed, back on whatever happens.
class EchoOff {
public:
    // Clears only the ECHO bit, so line editing such as backspace still works. TCSAFLUSH also
    // discards input typed before the change. If the settings cannot be read or set, `active_`
    // stays false.
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    // Restores the saved settings only if the constructor changed them.
    ~EchoOff() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    // A copy would restore the terminal a second time, so copying is ruled out.
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

}  // namespace

// Saves a token only after the server, the transport and the token's form have each passed their
// check. Input from a pipe is read the same way but without a prompt.
int runLogin(const Invocation& invocation, Console& console) {
    const Result<std::string> server = serverOf(invocation);
    if (!server) {
        console.error(server.reason());
        return kExitUsage;
    }
    // Comes before the prompt, so nobody types a token for a server that would be refused.
    if (const Result<void> transport = checkTokenTransport(*server); !transport) {
        console.error(transport.reason());
        return kExitNotAllowed;
    }
    std::string token;
    if (::isatty(STDIN_FILENO) == 1) {
        std::cerr << "Token for " << *server << ": " << std::flush;
        {
            // The inner block ends the object's life right after the line is read, so echo is back
            // before anything more is printed.
            const EchoOff quiet;
            std::getline(std::cin, token);
        }
        // The user's Enter was not echoed, so the line is ended here.
        std::cerr << '\n';
    } else {
        std::getline(std::cin, token);
    }
    while (!token.empty() && (token.back() == '\r' || token.back() == '\n')) token.pop_back();
    // Reached on end of input or a blank line; an entry already saved is left untouched.
    if (token.empty()) {
        console.error("no token given; nothing saved");
        return kExitUsage;
    }
    if (const Result<void> shape = checkTokenText(token); !shape) {
        console.error(shape.reason());
        return kExitUsage;
    }
    if (const Result<void> saved = saveToken(*server, token); !saved) {
        console.error("cannot save the token in the keyring: " + saved.reason());
        return kExitSomeFailed;
    }
    console.note("token saved for " + *server);
    return kExitDone;
}

// Resolves the server through serverOf as runLogin does, so the same options lead to the same
// keyring entry. No transport check is made here.
int runLogout(const Invocation& invocation, Console& console) {
    const Result<std::string> server = serverOf(invocation);
    if (!server) {
        console.error(server.reason());
        return kExitUsage;
    }
    if (const Result<void> forgotten = forgetToken(*server); !forgotten) {
        console.error("cannot remove the token from the keyring: " + forgotten.reason());
        return kExitSomeFailed;
    }
    console.note("no token kept for " + *server);
    return kExitDone;
}

}  // namespace stowbench::cli
