#include "verified_download.hpp"

#include "checksum_file.hpp"
#include "checksum_line.hpp"
#include "form_query.hpp"
#include "server_answers.hpp"
#include "sha256_stream.hpp"
#include "unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace stowbench {

namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string unquoted(std::string tag) {
    if (tag.starts_with("W/")) tag.erase(0, 2);
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, tag.size() - 2);
    return tag;
}

bool isSha256Hex(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

DownloadResult failed(HttpFailure failure, int status, std::string error) {
    DownloadResult result;
    result.failure = failure;
    result.httpStatus = status;
    result.error = std::move(error);
    return result;
}

// The first byte of a 206 answer's Content-Range ("bytes 100-199/200").
std::optional<std::uint64_t> rangeStart(const std::optional<std::string>& contentRange) {
    if (!contentRange || !contentRange->starts_with("bytes ")) return std::nullopt;
    const std::string numbers = contentRange->substr(6);
    const std::size_t dash = numbers.find('-');
    if (dash == 0 || dash == std::string::npos) return std::nullopt;
    try {
        return std::stoull(numbers.substr(0, dash));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string downloadUrl(const std::string& serverUrl, const StoredFileRef& ref) {
    QueryPairs pairs = {{"os", ref.os}, {"package", ref.package}, {"version", ref.version}};
    if (ref.os == "linux") {
        pairs.emplace_back("distro", ref.distro);
        pairs.emplace_back("release", ref.release);
    }
    pairs.emplace_back("file", ref.file);
    return serverUrl + "/packages/download?" + encodeFormQuery(pairs);
}

std::filesystem::path partPathOf(const std::filesystem::path& destination) {
    std::filesystem::path part = destination;
    part += ".part";
    return part;
}

DownloadResult downloadVerified(HttpClient& client, const std::string& serverUrl,
                                const std::optional<std::string>& token, const StoredFileRef& ref,
                                const DownloadOptions& options, const HttpHandlers& handlers) {
    std::optional<std::string> fromChecksumFile;
    if (options.verifyChecksumFile) {
        StoredFileRef checksumRef = ref;
        checksumRef.file = checksumFileName(ref.file);
        HttpRequest request{.url = downloadUrl(serverUrl, checksumRef)};
        request.bearerToken = token;
        HttpHandlers quiet;
        quiet.cancel = handlers.cancel;
        const HttpOutcome answer = client.perform(request, quiet);
        if (!answer.ok()) return failed(answer.failure, answer.status(), answer.error);
        if (answer.status() != 200) {
            return failed(HttpFailure::None, answer.status(),
                          "cannot read the checksum file " + checksumRef.file + ": " + failureReason(answer.body));
        }
        // Lenient about a Windows line end: the file may come from a server other than ours.
        const Result<ChecksumLine> entry = parseChecksumFile(answer.body, LineEnd::LineFeedOrCrLf);
        if (!entry) return failed(HttpFailure::None, 0, checksumRef.file + ": " + entry.reason());
        if (entry->name != ref.file) {
            return failed(HttpFailure::None, 0, checksumRef.file + " names " + entry->name + ", not " + ref.file);
        }
        fromChecksumFile = entry->digestHex;
    }

    const std::filesystem::path part = partPathOf(options.destination);
    UniqueFd out(::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!out) return failed(HttpFailure::None, 0, systemError("cannot write " + part.string()));

    // What an earlier run left is kept and hashed, and the rest is asked for.
    auto hash = std::make_unique<Sha256Stream>();
    std::uint64_t offset = 0;
    {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t got = ::read(out.get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return failed(HttpFailure::None, 0, systemError("cannot read " + part.string()));
            if (got == 0) break;
            hash->update(std::span<const char>(buffer.data(), static_cast<std::size_t>(got)));
            offset += static_cast<std::uint64_t>(got);
        }
    }
    const auto startOver = [&]() -> bool {
        if (::ftruncate(out.get(), 0) != 0 || ::lseek(out.get(), 0, SEEK_SET) != 0) return false;
        hash = std::make_unique<Sha256Stream>();
        offset = 0;
        return true;
    };

    std::optional<std::string> etag;
    DownloadResult result;
    for (int attempt = 0;; ++attempt) {
        HttpRequest request{.url = downloadUrl(serverUrl, ref)};
        request.bearerToken = token;
        if (offset > 0) {
            request.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});
            // Only the rest of the same file: a changed one comes whole.
            if (etag) request.headers.push_back({"If-Range", "\"" + *etag + "\""});
        }
        std::string refusal;
        std::optional<std::string> localFault;
        int status = 0;
        std::optional<std::uint64_t> wholeSize;
        HttpHandlers transfer = handlers;
        transfer.onHead = [&](const HttpResponseHead& head) {
            status = head.status;
            if (status == 416 && offset > 0) {
                if (const auto tag = head.header("ETag")) etag = unquoted(*tag);
                // "bytes */SIZE": the part may already be the whole file.
                const std::string range = head.header("Content-Range").value_or("");
                if (range.starts_with("bytes */")) {
                    try {
                        wholeSize = std::stoull(range.substr(8));
                    } catch (const std::exception&) {
                        wholeSize.reset();
                    }
                }
                return true;
            }
            if (status != 200 && status != 206) return true;
            if (const auto tag = head.header("ETag")) etag = unquoted(*tag);
            if (status == 200 && offset > 0 && !startOver()) {
                localFault = systemError("cannot start " + part.string() + " over");
                return false;
            }
            if (status == 206 && rangeStart(head.header("Content-Range")) != offset) {
                localFault = "the server sent another part of the file than the one asked for";
                return false;
            }
            return true;
        };
        transfer.onBody = [&](std::string_view bytes) {
            if (status != 200 && status != 206) {
                if (refusal.size() < 64 * 1024) refusal.append(bytes);
                return true;
            }
            if (!writeAll(out.get(), bytes)) {
                localFault = systemError("cannot write " + part.string());
                return false;
            }
            hash->update(bytes);
            offset += bytes.size();
            return true;
        };
        const HttpOutcome outcome = client.perform(request, transfer);
        if (localFault) return failed(HttpFailure::None, 0, *localFault);
        if (outcome.ok() && status == 416 && offset > 0) {
            if (wholeSize == offset) break;
            if (!startOver())
                return failed(HttpFailure::None, 0, systemError("cannot start " + part.string() + " over"));
            continue;
        }
        if (outcome.ok() && status != 200 && status != 206) {
            return failed(HttpFailure::None, status,
                          "the server answered " + std::to_string(status) + ": " + failureReason(refusal));
        }
        if (outcome.ok()) break;
        const bool resumable =
            outcome.failure == HttpFailure::Interrupted || (outcome.failure == HttpFailure::Unreachable && attempt > 0);
        if (!resumable || attempt >= options.resumes) {
            return failed(outcome.failure, outcome.status(), outcome.error);
        }
        ++result.resumed;
        if (options.beforeResume) options.beforeResume(attempt + 1);
    }

    result.bytes = offset;
    result.sha256 = toHex(hash->finish());
    const auto mismatch = [&](const std::string& source, const std::string& expected) {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        result.status = DownloadStatus::Mismatch;
        result.error = "the SHA-256 of " + ref.file + " is " + result.sha256 + ", but " + source + " says " + expected +
                       "; the download was removed";
        return result;
    };
    if (options.expectedSha256 && *options.expectedSha256 != result.sha256) {
        return mismatch("the package record", *options.expectedSha256);
    }
    if (etag && isSha256Hex(*etag) && *etag != result.sha256) return mismatch("the server", *etag);
    if (fromChecksumFile && *fromChecksumFile != result.sha256) {
        return mismatch("the stored checksum file", *fromChecksumFile);
    }
    if (::fsync(out.get()) != 0) return failed(HttpFailure::None, 0, systemError("cannot write " + part.string()));
    std::error_code renameError;
    std::filesystem::rename(part, options.destination, renameError);
    if (renameError) {
        return failed(HttpFailure::None, 0,
                      "cannot name the download " + options.destination.string() + ": " + renameError.message());
    }
    result.status = DownloadStatus::Done;
    return result;
}

}  // namespace stowbench
