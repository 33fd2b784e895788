/*
 * Turns one package file into a multipart POST whose body is read while it is sent. The file is
 * opened and stamped first, and a file that differs from the one chosen is turned away before any
 * request is made. The layout, the body source and the request then build on each other, and the
 * client pulls the body through a callback. Afterwards the body's own failure takes precedence
 * over the client's outcome.
 */
#include "package_upload.hpp"

#include "file_stamp.hpp"
#include "unique_fd.hpp"
#include "upload_body_source.hpp"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <span>

namespace stowbench {

namespace {

// Random for each upload, so that the separator between form parts is very unlikely to occur in
// the file's own bytes. Each draw is cut down to its low byte.
std::string newBoundary() {
    std::random_device random;
    std::array<std::uint8_t, 16> bytes{};
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return formBoundary(bytes);
}

// Shapes a local problem like a failed request, so callers handle a single kind of result.
HttpOutcome notSent(const std::string& reason) {
    HttpOutcome outcome;
    outcome.failure = HttpFailure::BodyFailed;
    outcome.error = reason;
    return outcome;
}

}  // namespace

HttpOutcome sendPackage(HttpClient& client, const PackageUpload& upload, const HttpHandlers& handlers,
                        const PackageProgressSink& onPackage) {
    // 0 is a valid descriptor, so only a negative number means that none was given.
    const bool opened = upload.openFile >= 0;
    const std::string shown = opened ? upload.fileName : upload.path.string();
    // The body is read with pread only: a second descriptor of an open file reads it alike.
    UniqueFd file(opened ? ::fcntl(upload.openFile, F_DUPFD_CLOEXEC, 0)
                         : ::open(upload.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return notSent("cannot open " + shown + ": " + std::strerror(errno));
    // The stamp is taken from the descriptor, not the path, so it describes the very file that
    // will be read even if the path is replaced meanwhile.
    const std::optional<FileStamp> stamp = stampOfFd(file.get());
    if (!stamp) return notSent("cannot read the size of " + shown + ": " + std::strerror(errno));
    if (upload.chosenStamp && *stamp != *upload.chosenStamp) {
        return notSent(upload.fileName + " changed since it was chosen; choose it again");
    }
    // The same boundary must go into the layout and into the Content-Type header below, or the
    // server cannot split the form.
    const std::string boundary = newBoundary();
    MultipartLayout layout = buildMultipartLayout(upload.metadata, upload.fileName, upload.mediaType, boundary);
    const HttpCancel* const cancel = handlers.cancel;
    UploadBodySource body(
        std::move(file), *stamp, std::move(layout), upload.fileName,
        cancel ? std::function<bool()>([cancel] { return cancel->cancelled(); }) : std::function<bool()>());
    const std::uint64_t length = body.length();

    HttpRequest request{.method = "POST", .url = upload.url.value_or(upload.serverUrl + std::string(kUploadPath))};
    request.headers = upload.headers;
    request.headers.push_back({"Content-Type", multipartContentType(boundary)});
    request.bearerToken = upload.token;
    // Holds a reference to `body`, which therefore has to outlive perform.
    request.bodyReader = [&body](const std::span<char> buffer) { return body.read(buffer); };
    request.bodyLength = length;
    request.stallSeconds = upload.stallSeconds;
    // A copy, so the caller's handlers stay untouched; the wrapper passes progress on to the
    // caller's own onProgress before it reports hashing and sending together.
    HttpHandlers withHash = handlers;
    if (onPackage) {
        withHash.onProgress = [&](const HttpProgress& progress) {
            if (handlers.onProgress) handlers.onProgress(progress);
            onPackage({.hashed = body.hashedBytes(),
                       .fileSize = body.fileSize(),
                       .hashDone = body.hashDone(),
                       .sent = progress.sent,
                       .bodyLength = length});
        };
    }
    HttpOutcome outcome = client.perform(request, withHash);
    // Stopped before its failure is asked for, since the client may have returned without reading
    // the body to its end.
    body.stop();
    // A file that broke the body is the reason, whatever the server made of it.
    if (const std::optional<std::string> failure = body.failure()) return notSent(*failure);
    return outcome;
}

}  // namespace stowbench
