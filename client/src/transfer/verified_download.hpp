#pragma once
// A stored file downloaded to disk and checked on the way: hashed while it
// is written, compared with the SHA-256 the server gives for it (its ETag),
// and, when asked, with the stored checksum file. A broken connection is
// resumed with Range from where it stopped; a mismatching file is removed.
// Bytes land in "<destination>.part" and take the final name only once
// they are whole and checked, so a later run resumes a broken one too. A
// part an earlier run left may be of an older file under the same name:
// when the finished file does not check out, it is fetched once more whole.

#include "http_client.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace stowbench {

// Which stored file: the record (distro and release for linux only) and the
// name of its package file or checksum file.
struct StoredFileRef {
    std::string os;
    std::string distro;
    std::string release;
    std::string package;
    std::string version;
    std::string file;
};

[[nodiscard]] std::string downloadUrl(const std::string& serverUrl, const StoredFileRef& ref);

// Where the bytes of a download into `destination` wait until checked.
[[nodiscard]] std::filesystem::path partPathOf(const std::filesystem::path& destination);

struct DownloadOptions {
    std::filesystem::path destination;
    // Also fetch the stored checksum file and require it to agree.
    bool verifyChecksumFile = false;
    // What the bytes must hash to, when the caller already knows (a list).
    std::optional<std::string> expectedSha256{};
    // How often a broken connection is resumed before giving up.
    int resumes = 3;
    // Called before each resume with the attempt's number (1, 2, ...); it
    // may wait. Nothing waits when unset.
    std::function<void(int attempt)> beforeResume{};
    // Called when the part is emptied to take the file whole from its start.
    std::function<void()> onStartOver{};
};

enum class DownloadStatus {
    Done,
    Failed,    // no file: see `fault`
    Mismatch,  // the bytes did not hash as they should; the file was removed
};

// Why a download failed, for callers that say it in their own words.
enum class DownloadFault {
    None,          // Done or Mismatch
    Transport,     // no whole answer: see `failure`
    Refused,       // the server answered `httpStatus` for the file, in its words `serverReason`
    ChecksumFile,  // the stored checksum file was refused (`httpStatus`), unreadable or names another file
    LocalFile,     // this side could not read, write or name the file
};

struct DownloadResult {
    DownloadStatus status = DownloadStatus::Failed;
    DownloadFault fault = DownloadFault::None;
    HttpFailure failure = HttpFailure::None;
    int httpStatus = 0;
    std::string serverReason;  // the server's own words of a refusal
    std::string error;         // the whole story for a person; empty when Done
    std::string sha256;
    std::uint64_t bytes = 0;
    int resumed = 0;
};

[[nodiscard]] DownloadResult downloadVerified(HttpClient& client, const std::string& serverUrl,
                                              const std::optional<std::string>& token, const StoredFileRef& ref,
                                              const DownloadOptions& options, const HttpHandlers& handlers = {});

}  // namespace stowbench
