#pragma once
// What crosses the page's upload bridge, as JSON text both ways: the
// page's requests (start an upload, cancel it), the shell's replies and its
// progress events. Parsing checks every member, so a malformed message is
// refused with a reason instead of half-read.

#include "file_stamp.hpp"
#include "folder_files.hpp"
#include "multipart_form.hpp"
#include "package_description.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace stowbench {

// The chosen file as the page knows it; the shell finds its path itself.
struct FileIdentity {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t lastModifiedMs = 0;
    std::string mediaType;
};

// The page's name for one of its uploads, so that several can run at once;
// absent from a page that sends one at a time.
using UploadId = std::optional<std::string>;

struct StartUpload {
    std::string url;
    UploadMetadata metadata;
    FileIdentity file;
    // For a file the shell did not see chosen: the server bridge's body the
    // page handed its bytes over in, sent in place of a chosen file; 0 for
    // none (the bodies are counted from 1).
    std::uint64_t body = 0;
    UploadId upload;
};

// Without an id: every upload.
struct CancelUpload {
    UploadId upload;
};

// How many queue rows wait for their turn in the page (the close question
// counts them with the uploads that run).
struct QueueWaiting {
    std::uint64_t waiting = 0;
};

// A queue has ended, with its summary's counts.
struct QueueFinished {
    std::uint64_t stored = 0;
    std::uint64_t alreadyStored = 0;
    std::uint64_t failed = 0;
};

// The files of the latest choice in the window, with what each package says.
struct DescribeChoice {};

// The SHA-256 of a chosen file, to compare with a record the server holds.
struct HashFile {
    FileIdentity file;
};

using BridgeRequest = std::variant<StartUpload, CancelUpload, DescribeChoice, HashFile, QueueWaiting, QueueFinished>;

struct BridgeParseError {
    std::string reason;
};

[[nodiscard]] std::variant<BridgeRequest, BridgeParseError> parseBridgeRequest(std::string_view json);

enum class ProgressPhase { Hash, Send };

// Replies, as the JSON text handed back to the page.
[[nodiscard]] std::string responseReply(int status, std::string_view body);
// Whether an upload that got no answer failed to reach the server at all
// (the page then names the address and the likely fix) or failed otherwise.
enum class ErrorCause { Other, Unreachable };
[[nodiscard]] std::string errorReply(std::string_view message, ErrorCause cause = ErrorCause::Other);
[[nodiscard]] std::string cancelledReply();
// The file was not chosen through this window: the page sends it itself.
[[nodiscard]] std::string notChosenReply();
[[nodiscard]] std::string acceptedReply();
// The reply to a hash: the file's SHA-256 in lower-case hex.
[[nodiscard]] std::string hashedReply(std::string_view sha256Hex);

struct DescribedFile {
    std::string name;
    FileStamp stamp;
    PackageDescription description;
};
// The reply to a describe: each file of the choice, folders expanded, and
// what the choice held that is not sent (links, other kinds of file).
[[nodiscard]] std::string describedReply(const std::vector<DescribedFile>& files,
                                         const std::vector<SkippedPath>& skipped);

// An upload started with an id reports it in each event.
[[nodiscard]] std::string progressEvent(ProgressPhase phase, std::uint64_t done, std::uint64_t total,
                                        std::uint64_t bytesPerSecond, const UploadId& upload = std::nullopt);

// The script that hands a progress event to the page.
[[nodiscard]] std::string progressScript(std::string_view eventJson);

// What a browser lets the page read: "*" or exactly the page's origin.
[[nodiscard]] bool corsAllowsOrigin(std::optional<std::string_view> allowOrigin, std::string_view origin);

// Why the page may not read an answer, for the "Upload error: " message.
[[nodiscard]] std::string corsRefusalReason(std::optional<std::string_view> allowOrigin, std::string_view origin);

// A response body as the page reads text: UTF-8, a leading byte order mark
// dropped, invalid sequences replaced.
[[nodiscard]] std::string responseBodyText(std::string_view bytes);

}  // namespace stowbench
