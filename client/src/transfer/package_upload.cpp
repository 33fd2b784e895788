#include "package_upload.hpp"

#include "file_stamp.hpp"
#include "unique_fd.hpp"
#include "upload_body_pump.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>

namespace stowbench {

namespace {

std::string newBoundary() {
    std::random_device random;
    std::array<std::uint8_t, 16> bytes{};
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return formBoundary(bytes);
}

HttpOutcome notSent(const std::string& reason) {
    HttpOutcome outcome;
    outcome.failure = HttpFailure::BodyFailed;
    outcome.error = reason;
    return outcome;
}

}  // namespace

HttpOutcome sendPackage(HttpClient& client, const PackageUpload& upload, const HttpHandlers& handlers,
                        const PackageProgressSink& onPackage) {
    UniqueFd file(::open(upload.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return notSent("cannot open " + upload.path.string() + ": " + std::strerror(errno));
    const std::optional<FileStamp> stamp = stampOfFd(file.get());
    if (!stamp) return notSent("cannot read the size of " + upload.path.string() + ": " + std::strerror(errno));
    if (upload.chosenStamp && *stamp != *upload.chosenStamp) {
        return notSent(upload.fileName + " changed since it was chosen; choose it again");
    }
    std::array<int, 2> ends{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) {
        return notSent(std::string("cannot start the upload: ") + std::strerror(errno));
    }
    const UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    const std::string boundary = newBoundary();
    MultipartLayout layout = buildMultipartLayout(upload.metadata, upload.fileName, upload.mediaType, boundary);
    const std::uint64_t length = multipartBodyLength(layout, stamp->size, upload.fileName);
    UploadBodyPump pump(std::move(file), *stamp, std::move(layout), upload.fileName, std::move(writeEnd));

    HttpRequest request{.method = "POST", .url = upload.url.value_or(upload.serverUrl + std::string(kUploadPath))};
    request.headers = upload.headers;
    request.headers.push_back({"Content-Type", multipartContentType(boundary)});
    request.bearerToken = upload.token;
    request.bodyReader = descriptorBodyReader(
        readEnd.get(), length, [&pump] { return pump.failure(); }, handlers.cancel);
    request.bodyLength = length;
    request.stallSeconds = upload.stallSeconds;
    HttpHandlers withPump = handlers;
    if (onPackage) {
        withPump.onProgress = [&](const HttpProgress& progress) {
            if (handlers.onProgress) handlers.onProgress(progress);
            onPackage({.hashed = pump.hashedBytes(),
                       .fileSize = pump.fileSize(),
                       .hashDone = pump.hashDone(),
                       .sent = progress.sent,
                       .bodyLength = length});
        };
    }
    HttpOutcome outcome = client.perform(request, withPump);
    pump.stop();
    // A file that broke the body is the reason, whatever the server made of it.
    if (const std::optional<std::string> failure = pump.failure()) return notSent(*failure);
    return outcome;
}

}  // namespace stowbench
