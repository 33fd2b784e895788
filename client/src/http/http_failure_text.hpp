#pragma once
// What a person reads when a request got no answer, in plain words that the
// window and the terminal command share. libcurl's own wording ("Failed to
// connect to 127.0.0.1 port 8081 after 0 ms: Couldn't connect to server")
// speaks to a programmer; the cause below is sorted from its code.

#include "http_failure.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace stowbench {

// Why a connection gave no answer: finer than HttpFailure, which is what
// callers act on, so that the words can say what happened.
enum class NoAnswerCause {
    NameNotFound,     // the server's name is not known
    NotConnected,     // nothing took the connection (refused, no route)
    ConnectTimedOut,  // no connection within the connect limit
    NotSecured,       // no secure connection could be set up (TLS)
    NotTrusted,       // the certificate is not trusted, or not for this name
    Broken,           // closed or reset before the answer was whole
    Stalled,          // nothing moved either way for the stall limit
    NotHttp,          // what came back is not an HTTP answer
};

// What a caller does about `cause`: whether the server was reached at all
// decides a retry, the command's exit status and the window's hint.
[[nodiscard]] HttpFailure failureKindOf(NoAnswerCause cause);

struct NoAnswerPlace {
    std::string_view server;  // scheme://host[:port]
    int stallSeconds = 0;
    // The authorities trusted in place of the system's; empty: the system's.
    std::filesystem::path caFile{};
};

[[nodiscard]] std::string noAnswerText(NoAnswerCause cause, const NoAnswerPlace& place);

}  // namespace stowbench
