#pragma once
// What crosses the download bridge, as JSON text both ways: the page asks
// the shell to download one stored file of a record (or to stop one), the
// shell replies once with how it ended and tells the progress meanwhile.
// Parsing checks every member, so a malformed message is refused with a
// reason.

#include "verified_download.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace stowbench {

struct StartDownload {
    // The page's name for this download, echoed in its progress events.
    std::string id;
    // The address in "Server URL", an http or https URL.
    std::string server;
    StoredFileRef file;
    // The record's SHA-256 (lower-case hex), when the list gave one.
    std::optional<std::string> sha256;
    // The record names the checksum file stored beside the package.
    bool checkChecksumFile = false;
};

struct CancelDownload {
    std::string id;
};

using DownloadBridgeRequest = std::variant<StartDownload, CancelDownload>;

struct DownloadBridgeParseError {
    std::string reason;
};

[[nodiscard]] std::variant<DownloadBridgeRequest, DownloadBridgeParseError> parseDownloadBridgeRequest(
    std::string_view json);

// The name the save dialog offers: the stored file's own name, never a path.
[[nodiscard]] std::string suggestedSaveName(std::string_view file);

// Where a download goes once the save dialog answered. Choosing the partial
// file an earlier download of the offered name left (the dialog's name field
// may complete to it) means going on with that download, not saving a copy
// named ".part" beside it.
[[nodiscard]] std::filesystem::path chosenDestination(const std::filesystem::path& chosen,
                                                      std::string_view offeredName);

// Replies, as the JSON text handed back to the page. The shared ones
// (response, error, cancelled, accepted) are the upload bridge's.
[[nodiscard]] std::string savedReply(std::string_view name, std::uint64_t bytes, std::string_view sha256, int resumed);
[[nodiscard]] std::string mismatchReply(std::string_view message);
[[nodiscard]] std::string declinedReply();

[[nodiscard]] std::string downloadProgressEvent(std::string_view id, std::uint64_t done,
                                                std::optional<std::uint64_t> total, std::uint64_t bytesPerSecond);

// The script that hands a progress event to the page.
[[nodiscard]] std::string downloadProgressScript(std::string_view eventJson);

}  // namespace stowbench
