#pragma once
// What crosses the server bridge, as JSON text both ways: the page asks
// the shell to send a request to the server (adding the saved token), or
// to save, forget or tell about the token of a server. Parsing checks
// every member, so a malformed message is refused with a reason.

#include <cstddef>
#include <cstdint>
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

// A package file the page hands over in parts, for a file the shell did
// not see chosen: the shell keeps the bytes in an unnamed temporary file
// until the upload bridge sends them as the package (its `start` names the
// body), or they are dropped.
struct BodyOpen {};

struct BodyPart {
    std::uint64_t id = 0;
    std::string bytes;  // decoded from the message's base64 `data`
};

// Forgets body `id`, and ends its request if one is under way.
struct BodyDrop {
    std::uint64_t id = 0;
};

// The largest part a message may carry, decoded.
inline constexpr std::size_t kMaxBodyPartBytes = 8 * 1024 * 1024;

using ServerBridgeRequest =
    std::variant<ServerRequest, TokenStatus, SaveToken, ForgetToken, BodyOpen, BodyPart, BodyDrop>;

struct ServerBridgeParseError {
    std::string reason;
};

[[nodiscard]] std::variant<ServerBridgeRequest, ServerBridgeParseError> parseServerBridgeRequest(std::string_view json);

// Whether a token is saved for the server the page asked about.
[[nodiscard]] std::string tokenReply(bool saved);

// An answer too large to carry: its status, and the page scheme's address
// the page reads its body from, once (held_answers.hpp).
[[nodiscard]] std::string heldReply(int status, std::string_view bodyUrl);

// The body a message opened, took a part of, or dropped.
[[nodiscard]] std::string bodyReply(std::uint64_t id);

// The server of an upload address: what is left once the upload's own
// path is taken off, or the address itself when it does not end so.
[[nodiscard]] std::string_view serverOfUploadUrl(std::string_view url);

}  // namespace stowbench
