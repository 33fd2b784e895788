#pragma once
// One package upload as one request: the file is hashed and sent in the
// same pass (UploadBodySource), its checksum file generated on the way, so
// memory stays flat for any size. The window and the command send alike.

#include "file_stamp.hpp"
#include "http_client.hpp"
#include "multipart_form.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stowbench {

// The server's upload route, below its base address.
inline constexpr std::string_view kUploadPath = "/packages/upload";

struct PackageUpload {
    std::string serverUrl;  // the base address, without a trailing '/'
    std::optional<std::string> token{};
    std::filesystem::path path;
    // A file already open, read in place of `path` (the window's copy of a
    // file the page handed over); the caller keeps it open until sendPackage returns.
    int openFile = -1;
    std::string fileName;  // as sent: the name without any folder
    UploadMetadata metadata;
    std::string mediaType{};  // empty: application/octet-stream
    // Where to send it, when not serverUrl + kUploadPath (the page names it).
    std::optional<std::string> url{};
    // Sent with the request besides its own (an origin, an agent).
    std::vector<HttpHeader> headers{};
    // The file as it was chosen: one that differs by now is not sent.
    std::optional<FileStamp> chosenStamp{};
    // As HttpRequest::stallSeconds; 0: only the network ends a slow upload.
    int stallSeconds = 60;
};

// Where an upload stands: the file's hashing (which the checksum file
// waits for) and the body's sending, which run side by side.
struct PackageProgress {
    std::uint64_t hashed = 0;
    std::uint64_t fileSize = 0;
    bool hashDone = false;
    std::uint64_t sent = 0;
    std::uint64_t bodyLength = 0;
};

// Called on the sending thread whenever the transfer reports progress.
using PackageProgressSink = std::function<void(const PackageProgress&)>;

// The answer (its body collected) or why there is none; a file that cannot
// be read, or changes while it is sent, fails with BodyFailed and says so.
// `handlers.cancel` also ends a body that waits on the file's hashing.
[[nodiscard]] HttpOutcome sendPackage(HttpClient& client, const PackageUpload& upload,
                                      const HttpHandlers& handlers = {}, const PackageProgressSink& onPackage = {});

}  // namespace stowbench
