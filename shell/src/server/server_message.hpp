#pragma once
// What crosses the server bridge, as JSON text both ways: the page asks
// the shell to send a request to the server (adding the saved token), or
// to save, forget or tell about the token of a server. Parsing checks
// every member, so a malformed message is refused with a reason.

#include <string>
#include <string_view>
#include <variant>

namespace stowbench {

// A request to `server` + `path`; `path` starts with '/' and holds the query.
struct ServerRequest {
    std::string method;
    std::string server;
    std::string path;
};

struct TokenStatus {
    std::string server;
};

// The one message that holds a token; it is never logged or echoed.
struct SaveToken {
    std::string server;
    std::string token;
};

struct ForgetToken {
    std::string server;
};

using ServerBridgeRequest = std::variant<ServerRequest, TokenStatus, SaveToken, ForgetToken>;

struct ServerBridgeParseError {
    std::string reason;
};

[[nodiscard]] std::variant<ServerBridgeRequest, ServerBridgeParseError> parseServerBridgeRequest(std::string_view json);

// Whether a token is saved for the server the page asked about.
[[nodiscard]] std::string tokenReply(bool saved);

// The server of an upload address: what is left once the upload's own
// path is taken off, or the address itself when it does not end so.
[[nodiscard]] std::string_view serverOfUploadUrl(std::string_view url);

}  // namespace stowbench
