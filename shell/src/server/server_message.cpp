/*
 * Turns the page's JSON text into one of the request types and builds the JSON replies. The action
 * member chooses which other members are read, and small readers check each one. A failed check
 * throws MessageRefusal from any depth, and parseServerBridgeRequest turns it into an error value
 * with its reason.
 */
#include "server_message.hpp"

#include "base64_text.hpp"
#include "json_members.hpp"
#include "server_bridge_contract.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace stowbench {

namespace {

using nlohmann::json;

constexpr std::string_view kUploadPath = "/packages/upload";

// The methods the page's operations use; anything else is a mistake.
constexpr std::array<std::string_view, 4> kMethods = {"GET", "HEAD", "POST", "DELETE"};

std::string serverMember(const json& object) {
    std::string server = textMember(object, "server");
    if (!isHttpUrl(server)) throw MessageRefusal{"the server address must be an http or https URL"};
    return server;
}

std::string pathMember(const json& object) {
    // Anything outside printable ASCII must come percent-encoded: "/a%20b" passes, "/a b" does
    // not.
    std::string path = textMember(object, "path");
    // The path ends up in the request line: no byte that could end it.
    if (!path.starts_with('/') ||
        !std::all_of(path.begin(), path.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; }))
        throw MessageRefusal{"the path must start with '/' and hold no space or control character"};
    return path;
}

std::uint64_t idMember(const json& object) {
    const auto found = object.find("id");
    // The parser stores a whole number without a minus sign as unsigned, so 5 passes while -1, 5.0
    // and "5" are refused.
    if (found == object.end() || !found->is_number_unsigned()) throw MessageRefusal{"\"id\" must be a whole number"};
    return found->get<std::uint64_t>();
}

ServerRequest parseRequest(const json& message) {
    // Members are read in the order written here, so with several bad ones the first gives the
    // reason. The method is compared last and by exact case: "get" is refused.
    ServerRequest request{
        .method = textMember(message, "method"), .server = serverMember(message), .path = pathMember(message)};
    if (std::find(kMethods.begin(), kMethods.end(), request.method) == kMethods.end())
        throw MessageRefusal{"the method must be GET, HEAD, POST or DELETE"};
    return request;
}

BodyPart parseBodyPart(const json& message) {
    BodyPart part{.id = idMember(message), .bytes = {}};
    // The length alone does not tell the padding, so the estimate may exceed the real size by up
    // to two bytes. A full part of 8388608 bytes takes 2796203 groups, estimated at 8388609, and
    // must pass.
    const std::string data = textMember(message, "data");
    // Checked before decoding, so an oversized part costs no memory.
    if (data.size() / 4 * 3 > kMaxBodyPartBytes + 2)
        throw MessageRefusal{"a body part may hold at most " + std::to_string(kMaxBodyPartBytes) + " bytes"};
    auto bytes = decodeBase64(data);
    // The decoder's reason gives an offset or a rule, not the data itself.
    if (!bytes) throw MessageRefusal{"\"data\": " + bytes.reason()};
    // Catches what the estimate let through: the same 2796203 groups without padding hold 8388609
    // bytes, one too many.
    if (bytes->size() > kMaxBodyPartBytes)
        throw MessageRefusal{"a body part may hold at most " + std::to_string(kMaxBodyPartBytes) + " bytes"};
    part.bytes = std::move(*bytes);
    return part;
}

ServerBridgeRequest parseMessage(const json& message) {
    if (!message.is_object()) throw MessageRefusal{"the message must be a JSON object"};
    const std::string action = textMember(message, "action");
    if (action == serverbridge::kActionRequest) return parseRequest(message);
    if (action == serverbridge::kActionTokenStatus) return TokenStatus{.server = serverMember(message)};
    if (action == serverbridge::kActionForgetToken) return ForgetToken{.server = serverMember(message)};
    if (action == serverbridge::kActionSaveToken)
        return SaveToken{.server = serverMember(message), .token = textMember(message, "token")};
    if (action == serverbridge::kActionBodyOpen) return BodyOpen{};
    if (action == serverbridge::kActionBodyPart) return parseBodyPart(message);
    if (action == serverbridge::kActionBodyDrop) return BodyDrop{.id = idMember(message)};
    // Reached when no action matched; names are compared exactly, and the reason does not repeat
    // the unknown one.
    throw MessageRefusal{"unknown action"};
}

}  // namespace

std::variant<ServerBridgeRequest, ServerBridgeParseError> parseServerBridgeRequest(const std::string_view text) {
    try {
        return parseMessage(json::parse(text));
    } catch (const MessageRefusal& refusal) {
        return ServerBridgeParseError{refusal.reason};
    } catch (const json::exception&) {
        // The parser's own message may quote the text, and with it a token.
        return ServerBridgeParseError{"the message is not valid JSON"};
    }
}

std::string tokenReply(const bool saved) {
    return json{{"outcome", serverbridge::kOutcomeToken}, {"saved", saved}}.dump();
}

std::string heldReply(const int status, const std::string_view bodyUrl) {
    return json{{"outcome", serverbridge::kOutcomeHeld}, {"status", status}, {"bodyUrl", bodyUrl}}.dump();
}

std::string bodyReply(const std::uint64_t id) {
    return json{{"outcome", serverbridge::kOutcomeBody}, {"id", id}}.dump();
}

// The result is a view into the caller's text and is valid only as long as that text. An address
// of 30 characters ending in the 16-character upload path gives its first 14.
std::string_view serverOfUploadUrl(const std::string_view url) {
    return url.ends_with(kUploadPath) ? url.substr(0, url.size() - kUploadPath.size()) : url;
}

}  // namespace stowbench
