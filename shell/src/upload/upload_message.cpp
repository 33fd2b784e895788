/*
 * Turns the page's JSON text into one typed request, and builds the JSON and script text that goes
 * back. The parsing helpers throw MessageRefusal for a member they reject; parseBridgeRequest
 * catches it, along with the JSON library's own exceptions, and returns either as a
 * BridgeParseError. The reply builders keep no state between calls. They end in the library's
 * dump(), which throws on text that is not valid UTF-8, so text from the disk or the network has
 * to be repaired before it gets there.
 */
#include "upload_message.hpp"

#include "bridge_contract.hpp"
#include "json_members.hpp"
#include "text_encoding.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace stowbench {

namespace {

using nlohmann::json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// An id is the page's own short name; it goes back into a script, so it is
// kept to plain characters.
UploadId uploadIdMember(const json& message) {
    // Leaving the member out is allowed and means no id; a member that is present but not a
    // string, null included, is refused.
    const auto found = message.find("upload");
    if (found == message.end()) return std::nullopt;
    if (!found->is_string()) throw MessageRefusal{"\"upload\" must be a string"};
    const std::string id = found->get<std::string>();
    constexpr std::size_t kMaxIdLength = 64;
    // all_of is true for an empty string, so emptiness needs its own test below.
    const bool plain = std::all_of(id.begin(), id.end(), [](const char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    if (id.empty() || id.size() > kMaxIdLength || !plain) {
        throw MessageRefusal{"\"upload\" must be 1 to 64 letters, digits, '-' or '_'"};
    }
    return id;
}

// An absent member gives 0, the value StartUpload uses for no body. A 0 written out is therefore
// refused, so that it cannot pass for an absent one. The library marks only non-negative integers
// as unsigned, so -1 and 1.0 are refused too, and the type is tested before the value is read.
std::uint64_t bodyIdMember(const json& message) {
    const auto found = message.find("body");
    if (found == message.end()) return 0;
    if (!found->is_number_unsigned() || found->get<std::uint64_t>() == 0)
        throw MessageRefusal{"\"body\" must be a whole number from 1"};
    return found->get<std::uint64_t>();
}

FileIdentity parseFileIdentity(const json& message) {
    const auto file = message.find("file");
    if (file == message.end() || !file->is_object()) throw MessageRefusal{"\"file\" must be an object"};
    // Members in braces are evaluated in the order written, so the first one that throws decides
    // the reason the page gets. An empty name is refused below; an empty media type or a size of 0
    // is not refused here.
    FileIdentity identity{.name = textMember(*file, "name"),
                          .size = integerMember<std::uint64_t>(*file, "size"),
                          .lastModifiedMs = integerMember<std::int64_t>(*file, "lastModified"),
                          .mediaType = textMember(*file, "type")};
    if (identity.name.empty()) throw MessageRefusal{"the file has no name"};
    return identity;
}

// Checks run from the address through the metadata to the file and the ids, and the first failure
// ends the parse, so a request with several faults reports one. The StartUpload is returned only
// when complete.
BridgeRequest parseStart(const json& message) {
    StartUpload start;
    start.url = textMember(message, "url");
    if (!isHttpUrl(start.url)) throw MessageRefusal{"the upload address must be an http or https URL"};
    start.metadata = {.os = textMember(message, "os"),
                      .packageName = textMember(message, "package"),
                      .version = textMember(message, "version"),
                      .distro = textMember(message, "distro"),
                      .release = textMember(message, "release")};
    if (start.metadata.os.empty() || start.metadata.packageName.empty() || start.metadata.version.empty()) {
        throw MessageRefusal{"os, package and version must not be empty"};
    }
    // Only linux needs these two to be filled in. For another os they may be empty, and are passed
    // on as they came.
    if (start.metadata.os == kLinux && (start.metadata.distro.empty() || start.metadata.release.empty())) {
        throw MessageRefusal{"distro and release must not be empty for linux"};
    }
    start.file = parseFileIdentity(message);
    start.upload = uploadIdMember(message);
    start.body = bodyIdMember(message);
    return start;
}

}  // namespace

std::variant<BridgeRequest, BridgeParseError> parseBridgeRequest(const std::string_view text) {
    try {
        const json message = json::parse(text);
        // A bare number or an array is valid JSON and gets past parse(), but the helpers look
        // members up by name and need an object.
        if (!message.is_object()) return BridgeParseError{"the message is not a JSON object"};
        const std::string action = textMember(message, "action");
        if (action == bridge::kActionStart) return parseStart(message);
        if (action == bridge::kActionCancel) return BridgeRequest{CancelUpload{uploadIdMember(message)}};
        if (action == bridge::kActionQueue) {
            return BridgeRequest{QueueWaiting{integerMember<std::uint64_t>(message, "waiting")}};
        }
        if (action == bridge::kActionQueueFinished) {
            return BridgeRequest{QueueFinished{.stored = integerMember<std::uint64_t>(message, "stored"),
                                               .alreadyStored = integerMember<std::uint64_t>(message, "alreadyStored"),
                                               .failed = integerMember<std::uint64_t>(message, "failed")}};
        }
        // A describe carries nothing but its action: it concerns the latest choice, so no file
        // identity is read.
        if (action == bridge::kActionDescribe) return BridgeRequest{DescribeChoice{}};
        if (action == bridge::kActionHash) return BridgeRequest{HashFile{parseFileIdentity(message)}};
        return BridgeParseError{"unknown action \"" + action + "\""};
    } catch (const MessageRefusal& refusal) {
        return BridgeParseError{refusal.reason};
    } catch (const json::exception& error) {
        // json::exception is the base of the library's exceptions, so a type error from reading a
        // member ends up here as well as a syntax error. Exceptions of other kinds pass through to
        // the caller.
        return BridgeParseError{std::string("the message is not valid JSON: ") + error.what()};
    }
}

// The body goes in as given and must already be valid UTF-8, or dump() throws; responseBodyText
// yields such text from raw bytes.
std::string responseReply(const int status, const std::string_view body) {
    return json{{"outcome", std::string(bridge::kOutcomeResponse)}, {"status", status}, {"body", std::string(body)}}
        .dump();
}

// "unreachable" is written for both causes, so the page finds a true or false in each error reply.
std::string errorReply(const std::string_view message, const ErrorCause cause) {
    // Texts from the network layer or the disk need not be UTF-8.
    return json{{"outcome", std::string(bridge::kOutcomeError)},
                {"message", repairUtf8(message)},
                {"unreachable", cause == ErrorCause::Unreachable}}
        .dump();
}

std::string cancelledReply() { return json{{"outcome", std::string(bridge::kOutcomeCancelled)}}.dump(); }

std::string notChosenReply() { return json{{"outcome", std::string(bridge::kOutcomeNotChosen)}}.dump(); }

std::string acceptedReply() { return json{{"outcome", std::string(bridge::kOutcomeAccepted)}}.dump(); }

std::string hashedReply(const std::string_view sha256Hex) {
    return json{{"outcome", std::string(bridge::kOutcomeHashed)}, {"sha256", std::string(sha256Hex)}}.dump();
}

namespace {

// Without a default label, a compiler that warns about unhandled enumerators can point out a newly
// added source; until it gets a case, it is reported as "none".
std::string_view sourceName(const MetadataSource source) {
    switch (source) {
        case MetadataSource::Package:
            return bridge::kSourcePackage;
        case MetadataSource::FileName:
            return bridge::kSourceFileName;
        case MetadataSource::None:
            break;
    }
    return bridge::kSourceNone;
}

// Milliseconds, rounded down as the web view gives a File's lastModified.
std::int64_t millisecondsOf(const std::int64_t nanoseconds) {
    constexpr std::int64_t kNsPerMs = 1'000'000;
    // For -1 ns the quotient is 0 with a remainder, so the result is -1 ms. Rounding down here
    // keeps the second intact when the page sends the value back: identityMatchesStamp floors -1
    // ms and -1 ns both to second -1, whereas a truncated 0 ms would land in second 0 and the file
    // would look changed.
    const std::int64_t quotient = nanoseconds / kNsPerMs;
    return (nanoseconds % kNsPerMs != 0 && nanoseconds < 0) ? quotient - 1 : quotient;
}

}  // namespace

std::string describedReply(const std::vector<DescribedFile>& files, const std::vector<SkippedPath>& skipped) {
    // Made an array explicitly: a default json value is null, so a choice without files would
    // otherwise be written as null instead of [].
    json fileList = json::array();
    for (const DescribedFile& file : files) {
        const PackageMetadata& metadata = file.description.metadata;
        // Names and package texts come from the user's disk: not always UTF-8.
        fileList.push_back({{"name", repairUtf8(file.name)},
                            {"size", file.stamp.size},
                            {"lastModified", millisecondsOf(file.stamp.modifiedNs)},
                            {"os", metadata.os},
                            {"package", repairUtf8(metadata.packageName)},
                            {"version", repairUtf8(metadata.version)},
                            {"distro", metadata.distro},
                            {"release", metadata.release},
                            {"source", std::string(sourceName(file.description.source))},
                            {"note", repairUtf8(file.description.note)}});
    }
    json skippedList = json::array();
    for (const SkippedPath& path : skipped) {
        skippedList.push_back({{"path", repairUtf8(path.path)}, {"reason", repairUtf8(path.reason)}});
    }
    return json{{"outcome", std::string(bridge::kOutcomeDescribed)}, {"files", fileList}, {"skipped", skippedList}}
        .dump();
}

std::string progressEvent(const ProgressPhase phase, const std::uint64_t done, const std::uint64_t total,
                          const std::uint64_t bytesPerSecond, const UploadId& upload) {
    json event{{"phase", std::string(phase == ProgressPhase::Hash ? bridge::kPhaseHash : bridge::kPhaseSend)},
               {"done", done},
               {"total", total},
               {"bytesPerSecond", bytesPerSecond}};
    // Without an id the member is left out rather than written as null.
    if (upload) event["upload"] = *upload;
    return event.dump();
}

// The event is pasted into the script as an expression, not as a quoted string, so it must be one
// complete JSON value, such as progressEvent returns.
std::string progressScript(const std::string_view eventJson) {
    return "window.dispatchEvent(new CustomEvent(\"" + std::string(bridge::kProgressEventName) +
           "\", {detail: " + std::string(eventJson) + "}));";
}

// The comparison is byte for byte: a trailing slash, different letter case or a list of origins
// does not match, and neither does a missing header.
bool corsAllowsOrigin(const std::optional<std::string_view> allowOrigin, const std::string_view origin) {
    return allowOrigin && (*allowOrigin == "*" || *allowOrigin == origin);
}

// Meant for an answer corsAllowsOrigin has turned down; it does not check again, and given "*" it
// would still word a refusal.
std::string corsRefusalReason(const std::optional<std::string_view> allowOrigin, const std::string_view origin) {
    if (!allowOrigin) {
        return "the server's answer carries no Access-Control-Allow-Origin, so " + std::string(origin) +
               " may not read it";
    }
    return "the server's answer allows the origin \"" + std::string(*allowOrigin) + "\", not " + std::string(origin);
}

std::string responseBodyText(std::string_view bytes) {
    // One leading mark is dropped; a second one stays as part of the text.
    if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    return repairUtf8(bytes);
}

}  // namespace stowbench
