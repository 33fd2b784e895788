/*
 * Downloads a stored file into a ".part" file beside its destination and renames it only once its
 * SHA-256 contradicts none of the digests at hand. A part left by an earlier run is hashed and
 * continued with a Range request. The file position, the running hash and the offset describe the
 * same bytes and must move together, whether bytes are added or everything starts over. An inner
 * loop repeats interrupted requests; an outer loop allows one complete fetch when a part from an
 * earlier run leads to a wrong digest.
 */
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

// Reads errno, so it must be called before another system call can replace the error.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// write may take fewer bytes than offered, so the rest is offered again until none is left. A
// signal's interruption is retried; a result of 0 counts as failure, as repeating it might never
// end.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Gives the bare tag, "abc" without its quotes, so that it can be compared with a digest; If-Range
// puts the quotes back.
std::string unquoted(std::string tag) {
    if (tag.starts_with("W/")) tag.erase(0, 2);
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, tag.size() - 2);
    return tag;
}

// Tells a digest from other ETags. Only lowercase counts, because the result is compared as text.
bool isSha256Hex(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

DownloadResult failed(DownloadFault fault, std::string error) {
    DownloadResult result;
    result.fault = fault;
    result.error = std::move(error);
    return result;
}

// Keeps the kind of transport failure and the status along with the text, so a caller can tell,
// for example, an interruption from an unreachable server.
DownloadResult noAnswer(const HttpOutcome& outcome) {
    DownloadResult result = failed(DownloadFault::Transport, outcome.error);
    result.failure = outcome.failure;
    result.httpStatus = outcome.status();
    return result;
}

DownloadResult refused(DownloadFault fault, int status, std::string serverReason, const std::string& preface) {
    // The reason is copied into the message first, as the line that stores it moves it away.
    DownloadResult result = failed(fault, preface + serverReason);
    result.httpStatus = status;
    result.serverReason = std::move(serverReason);
    return result;
}

DownloadResult localFault(std::string error) { return failed(DownloadFault::LocalFile, std::move(error)); }

// The first byte of a 206 answer's Content-Range ("bytes 100-199/200").
std::optional<std::uint64_t> rangeStart(const std::optional<std::string>& contentRange) {
    if (!contentRange || !contentRange->starts_with("bytes ")) return std::nullopt;
    const std::string numbers = contentRange->substr(6);
    const std::size_t dash = numbers.find('-');
    // For "100-199/200" the dash is at 3 and "100" becomes 100. Without a dash, or with nothing
    // before it, there is no start to read.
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
    // Distro and release take part in the address for Linux packages only.
    if (ref.os == "linux") {
        pairs.emplace_back("distro", ref.distro);
        pairs.emplace_back("release", ref.release);
    }
    pairs.emplace_back("file", ref.file);
    return serverUrl + "/packages/download?" + encodeFormQuery(pairs);
}

std::filesystem::path partPathOf(const std::filesystem::path& destination) {
    std::filesystem::path part = destination;
    // += appends to the name itself, giving "a.rpm.part" in the same folder, which keeps the final
    // rename within one directory.
    part += ".part";
    return part;
}

namespace {

// Does the whole job and returns at the first failure, leaving the part in place for a later run.
// Only a confirmed mismatch removes it here.
DownloadResult fetchChecked(HttpClient& client, const std::string& serverUrl, const std::optional<std::string>& token,
                            const StoredFileRef& ref, const DownloadOptions& options, const HttpHandlers& handlers) {
    std::optional<std::string> fromChecksumFile;
    // Runs before the part file is opened, so an unusable checksum file ends the download without
    // touching the disk.
    if (options.verifyChecksumFile) {
        StoredFileRef checksumRef = ref;
        checksumRef.file = checksumFileName(ref.file);
        HttpRequest request{.url = downloadUrl(serverUrl, checksumRef)};
        request.bearerToken = token;
        // Only the cancel is handed on: the caller's other handlers are meant for the package
        // itself and would otherwise see the checksum file's transfer too.
        HttpHandlers quiet;
        quiet.cancel = handlers.cancel;
        const HttpOutcome answer = client.perform(request, quiet);
        if (!answer.ok()) return noAnswer(answer);
        if (answer.status() != 200) {
            return refused(DownloadFault::ChecksumFile, answer.status(), failureReason(answer.body),
                           "cannot read the checksum file " + checksumRef.file + ": ");
        }
        // Lenient about a Windows line end: the file may come from a server other than ours.
        const Result<ChecksumLine> entry = parseChecksumFile(answer.body, LineEnd::LineFeedOrCrLf);
        if (!entry) return failed(DownloadFault::ChecksumFile, checksumRef.file + ": " + entry.reason());
        // A digest listed for another name says nothing about this file, so it is refused and not
        // compared.
        if (entry->name != ref.file) {
            return failed(DownloadFault::ChecksumFile,
                          checksumRef.file + " names " + entry->name + ", not " + ref.file);
        }
        fromChecksumFile = entry->digestHex;
    }

    const std::filesystem::path part = partPathOf(options.destination);
    // Opened without O_TRUNC, because the existing bytes are wanted, and with read access so that
    // they can be hashed.
    UniqueFd out(::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!out) return localFault(systemError("cannot write " + part.string()));

    // What an earlier run left is kept and hashed, and the rest is asked for.
    auto hash = std::make_unique<Sha256Stream>();
    std::uint64_t offset = 0;
    {
        std::vector<char> buffer(1 << 20);
        // Reading to the end also leaves the file position there, so the bytes of a resumed
        // download are appended without a seek.
        for (;;) {
            const ssize_t got = ::read(out.get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return localFault(systemError("cannot read " + part.string()));
            if (got == 0) break;
            hash->update(std::span<const char>(buffer.data(), static_cast<std::size_t>(got)));
            offset += static_cast<std::uint64_t>(got);
        }
    }
    // Resets file, position, hash and offset as one. If one of them were left out, the digest or
    // the next Range would no longer match what is on disk. It also replaces a hash that has
    // already been finished.
    const auto startOver = [&]() -> bool {
        if (::ftruncate(out.get(), 0) != 0 || ::lseek(out.get(), 0, SEEK_SET) != 0) return false;
        hash = std::make_unique<Sha256Stream>();
        offset = 0;
        if (options.onStartOver) options.onStartOver();
        return true;
    };
    // Nothing says which file that part was cut from: it may be an older one
    // stored under the same name. The record's digest in If-Range at least
    // gets the file whole when the server's has changed since the record was
    // read; a part of an older file shows at the end, and is then dropped.
    bool earlierPart = offset > 0;
    std::optional<std::string> etag;
    if (earlierPart && options.expectedSha256) etag = *options.expectedSha256;

    DownloadResult result;
    // Each round brings the file to its end and compares digests. A second round happens only when
    // an earlier run's part was involved.
    for (;;) {
        // Each pass sends one request from the current offset. The count restarts with a new outer
        // round.
        for (int attempt = 0;; ++attempt) {
            HttpRequest request{.url = downloadUrl(serverUrl, ref)};
            request.bearerToken = token;
            if (offset > 0) {
                // With 100 bytes on disk, numbered 0 to 99, "bytes=100-" asks for the rest.
                request.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});
                // Only the rest of the same file: a changed one comes whole.
                if (etag) request.headers.push_back({"If-Range", "\"" + *etag + "\""});
            }
            // Filled by the callbacks during perform and read after it. Declared inside the loop,
            // so nothing of one attempt leaks into the next.
            std::string refusal;
            std::optional<std::string> fault;
            int status = 0;
            std::optional<std::uint64_t> wholeSize;
            HttpHandlers transfer = handlers;
            transfer.onHead = [&](const HttpResponseHead& head) {
                status = head.status;
                // The server has nothing from our offset on: the part is either complete or longer
                // than the file.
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
                // Remembered for two uses: If-Range on the next resume, and the comparison at the
                // end when the tag is a digest.
                if (const auto tag = head.header("ETag")) etag = unquoted(*tag);
                // A 200 carries the file from its first byte, so the part has to be emptied before
                // onBody writes, or the new bytes would land behind the old ones.
                if (status == 200 && offset > 0) {
                    if (!startOver()) {
                        fault = systemError("cannot start " + part.string() + " over");
                        return false;
                    }
                    earlierPart = false;
                }
                // An empty optional equals no number, so a 206 without a readable Content-Range is
                // refused as well. Writing from another start would shift all that follows.
                if (status == 206 && rangeStart(head.header("Content-Range")) != offset) {
                    fault = "the server sent another part of the file than the one asked for";
                    return false;
                }
                return true;
            };
            transfer.onBody = [&](std::string_view bytes) {
                // The body of any other answer is an error text and must not reach the file. It is
                // collected for failureReason up to about 64 KiB; the limit is tested before
                // appending, so the last chunk may go over it.
                if (status != 200 && status != 206) {
                    if (refusal.size() < 64 * 1024) refusal.append(bytes);
                    return true;
                }
                if (!writeAll(out.get(), bytes)) {
                    fault = systemError("cannot write " + part.string());
                    return false;
                }
                // Hashed and counted only after the write succeeded, so the offset does not run
                // ahead of the bytes on disk.
                hash->update(bytes);
                offset += bytes.size();
                return true;
            };
            const HttpOutcome outcome = client.perform(request, transfer);
            // Asked first: a callback that refused to go on also ends the request, and its own
            // reason is more exact than the client's.
            if (fault) return localFault(*fault);
            if (outcome.ok() && status == 416 && offset > 0) {
                // The part already has the full length, so only the digest check remains.
                if (wholeSize == offset) break;
                if (!startOver()) return localFault(systemError("cannot start " + part.string() + " over"));
                earlierPart = false;
                // The offset is 0 now, so the next request has no Range, and another 416 would be
                // reported as a refusal.
                continue;
            }
            if (outcome.ok() && status != 200 && status != 206) {
                return refused(DownloadFault::Refused, status, failureReason(refusal),
                               "the server answered " + std::to_string(status) + ": ");
            }
            if (outcome.ok()) break;
            // A server that cannot be reached on the first attempt fails at once; after an
            // interruption the same failure may be passing and is tried again.
            const bool resumable = outcome.failure == HttpFailure::Interrupted ||
                                   (outcome.failure == HttpFailure::Unreachable && attempt > 0);
            // With resumes at 3, attempts 0 to 3 may run: the first request and three more. The
            // part stays on disk for a later run.
            if (!resumable || attempt >= options.resumes) return noAnswer(outcome);
            ++result.resumed;
            if (options.beforeResume) options.beforeResume(attempt + 1);
        }

        result.bytes = offset;
        // Ends the hash; another round needs the new one that startOver creates.
        result.sha256 = toHex(hash->finish());
        std::optional<std::pair<std::string, std::string>> disagreement;  // who says what else
        // The first digest that differs is the one reported: the package record, then the server's
        // tag if it is a SHA-256, then the checksum file. A source that is absent has no say.
        if (options.expectedSha256 && *options.expectedSha256 != result.sha256) {
            disagreement.emplace("the package record", *options.expectedSha256);
        } else if (etag && isSha256Hex(*etag) && *etag != result.sha256) {
            disagreement.emplace("the server", *etag);
        } else if (fromChecksumFile && *fromChecksumFile != result.sha256) {
            disagreement.emplace("the stored checksum file", *fromChecksumFile);
        }
        if (!disagreement) break;
        if (earlierPart) {
            // Once, and whole: the bytes the server sends now decide.
            if (!startOver()) return localFault(systemError("cannot start " + part.string() + " over"));
            // Cleared so that a second mismatch is final and the outer loop cannot repeat forever.
            earlierPart = false;
            // The old tag may stem from the record or an earlier answer; the next answer brings
            // its own.
            etag.reset();
            continue;
        }
        // The mismatch is the result to report, so an error while removing the part does not
        // replace it.
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        result.status = DownloadStatus::Mismatch;
        result.error = "the SHA-256 of " + ref.file + " is " + result.sha256 + ", but " + disagreement->first +
                       " says " + disagreement->second + "; the download was removed";
        return result;
    }
    // Flushed before the rename, so that the final name does not appear for data that has not
    // reached the disk.
    if (::fsync(out.get()) != 0) return localFault(systemError("cannot write " + part.string()));
    std::error_code renameError;
    // Replaces a file already at the destination in one step, so a reader sees either the old file
    // or the complete new one.
    std::filesystem::rename(part, options.destination, renameError);
    if (renameError) {
        return localFault("cannot name the download " + options.destination.string() + ": " + renameError.message());
    }
    result.status = DownloadStatus::Done;
    return result;
}

}  // namespace

// Wraps fetchChecked to tidy up after its many early returns. By now its descriptor is closed; a
// part with bytes in it is kept, as a later run can resume from it.
DownloadResult downloadVerified(HttpClient& client, const std::string& serverUrl,
                                const std::optional<std::string>& token, const StoredFileRef& ref,
                                const DownloadOptions& options, const HttpHandlers& handlers) {
    DownloadResult result = fetchChecked(client, serverUrl, token, ref, options, handlers);
    if (result.status == DownloadStatus::Failed) {
        // An empty part gives a later run nothing to resume: a refusal or a
        // cancel before the first byte leaves nothing at the destination.
        const std::filesystem::path part = partPathOf(options.destination);
        std::error_code ignored;
        // Only a regular file is considered for removal. If its size cannot be read, file_size
        // gives the largest value, not 0, so the part stays.
        if (std::filesystem::is_regular_file(part, ignored) && std::filesystem::file_size(part, ignored) == 0) {
            std::filesystem::remove(part, ignored);
        }
    }
    return result;
}

}  // namespace stowbench
