/*
 * Translates between the download bridge's JSON text and the shell's own types. An incoming
 * message is parsed, its action picks the remaining members to check, and the first bad one throws
 * a MessageRefusal that parseDownloadBridgeRequest turns into a returned error. In the other
 * direction, small builders make the replies and progress events, and one wraps an event in a
 * script. Two further helpers settle the file name to offer and the path to save under. No state
 * is kept between calls.
 */
#include "download_message.hpp"

#include "download_bridge_contract.hpp"
#include "json_members.hpp"
#include "text_encoding.hpp"

#include <nlohmann/json.hpp>

namespace stowbench {

namespace {

using nlohmann::json;

constexpr std::string_view kLinux = "linux";

// Upper-case digits fail too, so an accepted digest has a single spelling.
bool isSha256Hex(const std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string idMember(const json& message) {
    std::string id = textMember(message, "id");
    if (id.empty()) throw MessageRefusal{"\"id\" must not be empty"};
    return id;
}

// Checks run in the order written and the first failure throws, so a caller gets a complete
// StartDownload or none at all.
StartDownload parseStart(const json& message) {
    StartDownload start;
    start.id = idMember(message);
    start.server = textMember(message, "server");
    if (!isHttpUrl(start.server)) throw MessageRefusal{"the server address must be an http or https URL"};
    start.file = {.os = textMember(message, "os"),
                  .distro = textMember(message, "distro"),
                  .release = textMember(message, "release"),
                  .package = textMember(message, "package"),
                  .version = textMember(message, "version"),
                  .file = textMember(message, "file")};
    if (start.file.os.empty() || start.file.package.empty() || start.file.version.empty() || start.file.file.empty()) {
        throw MessageRefusal{"os, package, version and file must not be empty"};
    }
    // For other systems these two may be empty, but they must still be present as strings, since
    // textMember has already refused a missing one.
    if (start.file.os == kLinux && (start.file.distro.empty() || start.file.release.empty())) {
        throw MessageRefusal{"distro and release must not be empty for linux"};
    }
    // An empty digest: the list said none, and the server's is checked alone.
    const std::string digest = textMember(message, "sha256");
    if (!digest.empty() && !isSha256Hex(digest)) throw MessageRefusal{"\"sha256\" must be 64 lower-case hex digits"};
    // With an empty digest the optional stays unset, which keeps "none given" apart from a value
    // to compare.
    if (!digest.empty()) start.sha256 = digest;
    // There is no default: leaving the member out is refused just like giving it another type.
    const auto checksumFile = message.find("checksumFile");
    if (checksumFile == message.end() || !checksumFile->is_boolean()) {
        throw MessageRefusal{"\"checksumFile\" must be true or false"};
    }
    start.checkChecksumFile = checksumFile->get<bool>();
    return start;
}

}  // namespace

// Refusals thrown by the member readers and the JSON library's own exceptions both end here as a
// DownloadBridgeParseError, so the caller has one result to inspect.
std::variant<DownloadBridgeRequest, DownloadBridgeParseError> parseDownloadBridgeRequest(const std::string_view text) {
    try {
        const json message = json::parse(text);
        if (!message.is_object()) return DownloadBridgeParseError{"the message is not a JSON object"};
        const std::string action = textMember(message, "action");
        if (action == downloadbridge::kActionDownload) return DownloadBridgeRequest{parseStart(message)};
        // A cancel needs only the id; other members are not looked at.
        if (action == downloadbridge::kActionCancel) return DownloadBridgeRequest{CancelDownload{idMember(message)}};
        return DownloadBridgeParseError{"unknown action \"" + action + "\""};
    } catch (const MessageRefusal& refusal) {
        return DownloadBridgeParseError{refusal.reason};
    } catch (const json::exception& error) {
        return DownloadBridgeParseError{std::string("the message is not valid JSON: ") + error.what()};
    }
}

// Keeps what follows the last "/": "pool/tool.deb" gives "tool.deb", while "pool/" leaves nothing
// and falls back to "download".
std::string suggestedSaveName(const std::string_view file) {
    const std::size_t slash = file.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    // Names the folder itself would not make a file.
    if (name.empty() || name == "." || name == "..") return "download";
    return std::string(name);
}

std::filesystem::path chosenDestination(const std::filesystem::path& chosen, const std::string_view offeredName) {
    // Only the file name is compared, and the chosen folder is kept: picking the partial file of
    // "tool.deb" in /tmp gives /tmp/tool.deb.
    if (chosen.filename() == partPathOf(std::string(offeredName))) return chosen.parent_path() / offeredName;
    return chosen;
}

std::string savedReply(const std::string_view name, const std::uint64_t bytes, const std::string_view sha256,
                       const int resumed) {
    // The user typed the name; a file system's names need not be UTF-8.
    return json{{"outcome", std::string(downloadbridge::kOutcomeSaved)},
                {"name", repairUtf8(name)},
                {"bytes", bytes},
                {"sha256", std::string(sha256)},
                {"resumed", resumed}}
        .dump();
}

std::string mismatchReply(const std::string_view message) {
    // The JSON library's dump() throws on text that is not valid UTF-8, so free text is repaired
    // before it goes in.
    return json{{"outcome", std::string(downloadbridge::kOutcomeMismatch)}, {"message", repairUtf8(message)}}.dump();
}

std::string declinedReply() { return json{{"outcome", std::string(downloadbridge::kOutcomeDeclined)}}.dump(); }

std::string downloadProgressEvent(const std::string_view id, const std::uint64_t done,
                                  const std::optional<std::uint64_t> total, const std::uint64_t bytesPerSecond) {
    // An unknown total is sent as null, so the member is present either way.
    return json{{"id", repairUtf8(id)},
                {"done", done},
                {"total", total ? json(*total) : json(nullptr)},
                {"bytesPerSecond", bytesPerSecond}}
        .dump();
}

// The event is pasted in unquoted as a JavaScript expression, so it must already be complete JSON,
// such as downloadProgressEvent returns.
std::string downloadProgressScript(const std::string_view eventJson) {
    return "window.dispatchEvent(new CustomEvent(\"" + std::string(downloadbridge::kProgressEventName) +
           "\", {detail: " + std::string(eventJson) + "}));";
}

}  // namespace stowbench
