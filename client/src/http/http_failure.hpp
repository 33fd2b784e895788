#pragma once
// Why a request has no complete answer, as callers act on it.

namespace stowbench {

enum class HttpFailure {
    None,
    Refused,      // not sent: a bad address, a token that would travel in the clear
    Unreachable,  // no HTTP server answered: name lookup, refused, timed out, not secured, not HTTP
    Certificate,  // the server's certificate is not trusted or does not match
    Interrupted,  // the connection broke or stalled after it was made
    BodyFailed,   // the request body's reader failed
    Aborted,      // a handler said stop
    Cancelled,    // HttpCancel
};

}  // namespace stowbench
