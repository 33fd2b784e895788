/*
 * Uploads one chosen file as a multipart POST through libsoup. begin() opens and checks the file
 * and links two ends of a socket pair: an UploadBodyPump writes the body into one while libsoup
 * reads it from the other. A timer reports the pump's progress to the page. When libsoup calls
 * back, onResponse() picks the reply, and finish() stops the timer, releases the pump and passes
 * the reply on once. Errors found in begin() take the same way out through finish(), before
 * start() has returned.
 */
#include "native_upload.hpp"

#include "../file_stamp.hpp"
#include "../page_origin.hpp"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>

namespace stowbench {

namespace {

// Four reports a second at least.
constexpr guint kProgressIntervalMs = 200;

// Sixteen random bytes make the boundary, each the low 8 bits of one draw. A new one for each
// upload makes a clash with the file's own bytes very unlikely.
std::string newBoundary() {
    std::random_device random;
    std::array<std::uint8_t, 16> bytes{};
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return formBoundary(bytes);
}

// Keeps the transfer alive until libsoup calls back, however the page or
// the window fare meanwhile.
using KeepAlive = std::shared_ptr<NativeUpload>;

}  // namespace

NativeUpload::NativeUpload(StartToken /*token*/, ProgressSink progress, FinishSink finished)
    : progress_(std::move(progress)), finishedSink_(std::move(finished)), cancellable_(g_cancellable_new()) {}

NativeUpload::~NativeUpload() {
    // The timer holds a plain pointer to this object and must not fire once it is gone.
    if (tickSource_ != 0) g_source_remove(tickSource_);
    g_cancellable_cancel(cancellable_.get());
}

std::shared_ptr<NativeUpload> NativeUpload::start(SoupSession* session, const StartUpload& request,
                                                  const ChosenFile& file, const std::string& userAgent,
                                                  ProgressSink progress, FinishSink finished) {
    // Shared before begin() runs, because begin() calls shared_from_this().
    auto upload = std::make_shared<NativeUpload>(StartToken{}, std::move(progress), std::move(finished));
    upload->begin(session, request, file, userAgent);
    return upload;
}

void NativeUpload::begin(SoupSession* session, const StartUpload& request, const ChosenFile& file,
                         const std::string& userAgent) {
    UniqueFd fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return finish(errorReply("cannot open " + file.name + ": " + std::strerror(errno)));
    // Compares the opened descriptor, not the path, so the check is about the very file the pump
    // will read, even if the path is replaced afterwards.
    if (const auto now = stampOfFd(fd.get()); !now || *now != file.stamp) {
        return finish(errorReply(file.name + " changed since it was chosen; choose it again"));
    }
    // Both ends close themselves on an early return, since UniqueFd owns them until they are
    // handed on.
    std::array<int, 2> ends{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) {
        return finish(errorReply(std::string("cannot start the upload: ") + std::strerror(errno)));
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    // libsoup returns null for an address it cannot parse.
    message_.reset(soup_message_new("POST", request.url.c_str()));
    if (!message_) return finish(errorReply("the upload address is not a usable URL: " + request.url));

    const std::string boundary = newBoundary();
    MultipartLayout layout =
        buildMultipartLayout(request.metadata, request.file.name, request.file.mediaType, boundary);
    // Computed before the layout is moved into the pump. The length is declared with the request,
    // so it has to cover the form's framing as well as the file.
    bodyLength_ = multipartBodyLength(layout, file.stamp.size, request.file.name);

    // The headers the web view's own request would carry that matter to a
    // server: the page's origin, its agent, what it accepts.
    SoupMessageHeaders* headers = soup_message_get_request_headers(message_.get());
    soup_message_headers_replace(headers, "Origin", std::string(kPageOrigin).c_str());
    soup_message_headers_replace(headers, "Accept", "*/*");
    soup_message_headers_replace(headers, "User-Agent", userAgent.c_str());
    // A server that refuses the body (too large) says so before it is sent.
    soup_message_headers_set_expectations(headers, SOUP_EXPECTATION_CONTINUE);

    // TRUE makes the stream close the descriptor, hence the release(). The message takes its own
    // reference to the stream, and this handle drops ours.
    const GObjectHandle<GInputStream> body(g_unix_input_stream_new(readEnd.release(), TRUE));
    soup_message_set_request_body(message_.get(), multipartContentType(boundary).c_str(), body.get(),
                                  static_cast<gssize>(bodyLength_));
    pump_ = std::make_unique<UploadBodyPump>(std::move(fd), file.stamp, std::move(layout), request.file.name,
                                             std::move(writeEnd));

    startedAt_ = std::chrono::steady_clock::now();
    tickSource_ = g_timeout_add(kProgressIntervalMs, onTick, this);
    reportProgress();
    // A C callback carries one plain pointer, so the shared_ptr goes into a heap box that onSent()
    // takes back.
    auto keepAlive = std::make_unique<KeepAlive>(shared_from_this());
    soup_session_send_and_read_async(session, message_.get(), G_PRIORITY_DEFAULT, cancellable_.get(), onSent,
                                     keepAlive.release());
}

void NativeUpload::cancel() {
    if (finished_) return;
    // Set before the cancellation, so that onResponse() tells the user's cancel from a failure.
    // The reply comes from there, not from here.
    cancelled_ = true;
    g_cancellable_cancel(cancellable_.get());
    // Stops the body's writer too, as cancelling the request only reaches libsoup's side.
    if (pump_) pump_->stop();
}

void NativeUpload::finish(const std::string& reply) {
    if (finished_) return;
    // Set first, so that a second call or a late tick does nothing while the sink runs.
    finished_ = true;
    if (tickSource_ != 0) {
        g_source_remove(tickSource_);
        tickSource_ = 0;
    }
    pump_.reset();
    finishedSink_(reply);
}

void NativeUpload::reportProgress() {
    // There is no pump before begin() has made one, nor after finish() has released it.
    if (!pump_ || finished_) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
    const auto rate = [&](const std::uint64_t bytes) {
        return seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds) : 0;
    };
    // Two phases with different totals: hashing counts against the file's size, sending against
    // the whole body, framing included. 1,000,000 bytes after 4 seconds give a rate of 250,000 in
    // either.
    if (!pump_->hashDone()) {
        const std::uint64_t hashed = pump_->hashedBytes();
        progress_(progressEvent(ProgressPhase::Hash, hashed, pump_->fileSize(), rate(hashed)));
    } else {
        const std::uint64_t sent = pump_->writtenBytes();
        progress_(progressEvent(ProgressPhase::Send, sent, bodyLength_, rate(sent)));
    }
}

gboolean NativeUpload::onTick(gpointer self) {
    static_cast<NativeUpload*>(self)->reportProgress();
    return G_SOURCE_CONTINUE;
}

void NativeUpload::onSent(GObject* session, GAsyncResult* result, gpointer box) {
    // Frees the box on return. This may drop the last reference to the upload, but only after
    // onResponse() is through with it.
    const std::unique_ptr<KeepAlive> keepAlive(static_cast<KeepAlive*>(box));
    (*keepAlive)->onResponse(SOUP_SESSION(session), result);
}

void NativeUpload::onResponse(SoupSession* session, GAsyncResult* result) {
    GError* rawError = nullptr;
    // Yields either a body or an error; the handles below free whichever was set.
    GBytes* rawBody = soup_session_send_and_read_finish(session, result, &rawError);
    const std::unique_ptr<GError, decltype(&g_error_free)> error(rawError, g_error_free);
    const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> body(rawBody, g_bytes_unref);
    // Asked first, because a cancelled request also comes back with an error, which would
    // otherwise be shown as a failure.
    if (cancelled_) return finish(cancelledReply());
    // A broken-off body is the file's fault, not the network's.
    if (const auto failure = pump_ ? pump_->failure() : std::nullopt) return finish(errorReply(*failure));
    if (error) return finish(errorReply(error->message));

    SoupMessageHeaders* headers = soup_message_get_response_headers(message_.get());
    const char* allowOrigin = soup_message_headers_get_one(headers, "Access-Control-Allow-Origin");
    const auto allowed = allowOrigin != nullptr ? std::optional<std::string_view>(allowOrigin) : std::nullopt;
    // libsoup does not apply the browser's cross-origin rule, so it is applied here. If the server
    // does not allow the page origin, the page gets the refusal reason instead of the response.
    if (!corsAllowsOrigin(allowed, kPageOrigin)) return finish(errorReply(corsRefusalReason(allowed, kPageOrigin)));

    gsize size = 0;
    // An empty body may give a null pointer with size 0, which the view below replaces with an
    // empty string.
    const auto* data = body ? static_cast<const char*>(g_bytes_get_data(body.get(), &size)) : nullptr;
    const int status = static_cast<int>(soup_message_get_status(message_.get()));
    // Error statuses go this way too: the status and body text are passed on for responseReply()
    // to word.
    finish(responseReply(status, responseBodyText(std::string_view(data != nullptr ? data : "", size))));
}

}  // namespace stowbench
