#include "native_upload.hpp"

#include "file_stamp.hpp"
#include "page_origin.hpp"
#include "request_token.hpp"
#include "server_message.hpp"
#include "window_http_options.hpp"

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

std::string newBoundary() {
    std::random_device random;
    std::array<std::uint8_t, 16> bytes{};
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return formBoundary(bytes);
}

struct MainContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using MainContextHandle = std::unique_ptr<GMainContext, MainContextUnref>;

// What the transfer thread needs to make the request.
struct RequestPlan {
    std::string url;
    std::string userAgent;
    std::string contentType;
    std::uint64_t bodyLength = 0;
};

NativeUpload::Outcome failedRequest(std::string reason) {
    NativeUpload::Outcome outcome;
    outcome.error = std::move(reason);
    return outcome;
}

// The whole request, synchronously, on the calling thread: the body is
// read from `body` until its end.
NativeUpload::Outcome sendRequest(const RequestPlan& plan, UniqueFd body, GCancellable* cancellable) {
    // No time-out: like the page's own requests, an upload ends only when
    // the network ends it (or the user cancels).
    const GObjectHandle<SoupSession> session(soup_session_new_with_options("timeout", 0, "idle-timeout", 0, nullptr));
    const GObjectHandle<SoupMessage> message(soup_message_new("POST", plan.url.c_str()));
    if (!message) return failedRequest("the upload address is not a usable URL: " + plan.url);
    // The authorities the window's other requests trust, when a test names its own.
    if (const HttpOptions options = windowHttpOptions(); !options.caFile.empty()) {
        GError* rawCaError = nullptr;
        const GObjectHandle<GTlsDatabase> authorities(g_tls_file_database_new(options.caFile.c_str(), &rawCaError));
        const std::unique_ptr<GError, decltype(&g_error_free)> caError(rawCaError, g_error_free);
        if (!authorities) {
            return failedRequest("cannot read the certificate authorities of " + options.caFile.string() + ": " +
                                 (caError ? caError->message : "no reason given"));
        }
        soup_session_set_tls_database(session.get(), authorities.get());
    }

    // The headers the web view's own request would carry that matter to a
    // server: the page's origin, its agent, what it accepts.
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    soup_message_headers_replace(headers, "Origin", std::string(kPageOrigin).c_str());
    soup_message_headers_replace(headers, "Accept", "*/*");
    soup_message_headers_replace(headers, "User-Agent", plan.userAgent.c_str());
    // A server that refuses the body (too large) says so before it is sent.
    soup_message_headers_set_expectations(headers, SOUP_EXPECTATION_CONTINUE);
    // The token kept for the upload's server, looked up here as the
    // keyring blocks; one that would travel in the clear stops the upload.
    const auto token = tokenToSend(serverOfUploadUrl(plan.url));
    if (!token) {
        NativeUpload::Outcome refused;
        refused.refusal = token.reason();
        return refused;
    }
    if (token->has_value()) soup_message_headers_replace(headers, "Authorization", ("Bearer " + **token).c_str());

    const GObjectHandle<GInputStream> stream(g_unix_input_stream_new(body.release(), TRUE));
    soup_message_set_request_body(message.get(), plan.contentType.c_str(), stream.get(),
                                  static_cast<gssize>(plan.bodyLength));
    // Every blocking step waits on the cancellable's descriptor, which GLib
    // makes and closes each time unless someone holds it: hold it for the
    // whole request (two system calls fewer for every 8 KiB of body).
    GPollFD cancelPoll{};
    const bool holdsCancelFd = g_cancellable_make_pollfd(cancellable, &cancelPoll) != FALSE;
    const std::unique_ptr<GCancellable, void (*)(GCancellable*)> releaseCancelFd(holdsCancelFd ? cancellable : nullptr,
                                                                                 g_cancellable_release_fd);
    GError* rawError = nullptr;
    const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> answer(
        soup_session_send_and_read(session.get(), message.get(), cancellable, &rawError), g_bytes_unref);
    const std::unique_ptr<GError, decltype(&g_error_free)> error(rawError, g_error_free);
    if (error) return failedRequest(error->message);

    NativeUpload::Outcome outcome;
    outcome.status = static_cast<int>(soup_message_get_status(message.get()));
    const char* allowOrigin =
        soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Access-Control-Allow-Origin");
    if (allowOrigin != nullptr) outcome.allowOrigin = allowOrigin;
    gsize size = 0;
    const auto* data = answer ? static_cast<const char*>(g_bytes_get_data(answer.get(), &size)) : nullptr;
    if (data != nullptr) outcome.body.assign(data, size);
    return outcome;
}

}  // namespace

struct NativeUpload::Delivery {
    std::weak_ptr<NativeUpload> upload;
    Outcome outcome;
};

NativeUpload::NativeUpload(StartToken /*token*/, ProgressSink progress, FinishSink finished)
    : progress_(std::move(progress)), finishedSink_(std::move(finished)), cancellable_(g_cancellable_new()) {}

NativeUpload::~NativeUpload() {
    if (tickSource_ != 0) g_source_remove(tickSource_);
    g_cancellable_cancel(cancellable_.get());
}

std::shared_ptr<NativeUpload> NativeUpload::start(const StartUpload& request, const ChosenFile& file,
                                                  const std::string& userAgent, ProgressSink progress,
                                                  FinishSink finished) {
    auto upload = std::make_shared<NativeUpload>(StartToken{}, std::move(progress), std::move(finished));
    upload->begin(request, file, userAgent);
    return upload;
}

void NativeUpload::begin(const StartUpload& request, const ChosenFile& file, const std::string& userAgent) {
    uploadId_ = request.upload;
    UniqueFd fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return finish(errorReply("cannot open " + file.name + ": " + std::strerror(errno)));
    if (const auto now = stampOfFd(fd.get()); !now || *now != file.stamp) {
        return finish(errorReply(file.name + " changed since it was chosen; choose it again"));
    }
    std::array<int, 2> ends{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) {
        return finish(errorReply(std::string("cannot start the upload: ") + std::strerror(errno)));
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    const std::string boundary = newBoundary();
    MultipartLayout layout =
        buildMultipartLayout(request.metadata, request.file.name, request.file.mediaType, boundary);
    bodyLength_ = multipartBodyLength(layout, file.stamp.size, request.file.name);
    RequestPlan plan{.url = request.url,
                     .userAgent = userAgent,
                     .contentType = multipartContentType(boundary),
                     .bodyLength = bodyLength_};
    pump_ = std::make_unique<UploadBodyPump>(std::move(fd), file.stamp, std::move(layout), request.file.name,
                                             std::move(writeEnd));

    startedAt_ = std::chrono::steady_clock::now();
    tickSource_ = g_timeout_add(kProgressIntervalMs, onTick, this);
    reportProgress();
    // The thread holds no reference to the transfer: if the transfer goes
    // first, its outcome is dropped unread.
    transfer_ =
        std::jthread([plan = std::move(plan), body = std::move(readEnd), self = weak_from_this(),
                      cancellable = GObjectHandle<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable_.get()))),
                      home = MainContextHandle(g_main_context_ref_thread_default())]() mutable {
            auto delivery = std::make_unique<Delivery>();
            delivery->upload = self;
            {
                const MainContextHandle context(g_main_context_new());
                g_main_context_push_thread_default(context.get());
                delivery->outcome = sendRequest(plan, std::move(body), cancellable.get());
                g_main_context_pop_thread_default(context.get());
            }
            g_main_context_invoke_full(home.get(), G_PRIORITY_DEFAULT, onDelivery, delivery.release(), dropDelivery);
        });
}

void NativeUpload::cancel() {
    if (finished_) return;
    cancelled_ = true;
    g_cancellable_cancel(cancellable_.get());
    if (pump_) pump_->stop();
}

void NativeUpload::finish(const std::string& reply) {
    if (finished_) return;
    finished_ = true;
    if (tickSource_ != 0) {
        g_source_remove(tickSource_);
        tickSource_ = 0;
    }
    pump_.reset();
    finishedSink_(reply);
}

void NativeUpload::reportProgress() {
    if (!pump_ || finished_) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
    const auto rate = [&](const std::uint64_t bytes) {
        return seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds) : 0;
    };
    if (!pump_->hashDone()) {
        const std::uint64_t hashed = pump_->hashedBytes();
        progress_(progressEvent(ProgressPhase::Hash, hashed, pump_->fileSize(), rate(hashed), uploadId_));
    } else {
        const std::uint64_t sent = pump_->writtenBytes();
        progress_(progressEvent(ProgressPhase::Send, sent, bodyLength_, rate(sent), uploadId_));
    }
}

gboolean NativeUpload::onTick(gpointer self) {
    static_cast<NativeUpload*>(self)->reportProgress();
    return G_SOURCE_CONTINUE;
}

gboolean NativeUpload::onDelivery(gpointer data) {
    const auto& delivery = *static_cast<Delivery*>(data);
    if (const std::shared_ptr<NativeUpload> upload = delivery.upload.lock()) upload->onOutcome(delivery.outcome);
    return G_SOURCE_REMOVE;
}

void NativeUpload::dropDelivery(gpointer data) { std::unique_ptr<Delivery>(static_cast<Delivery*>(data)); }

void NativeUpload::onOutcome(const Outcome& outcome) {
    if (cancelled_) return finish(cancelledReply());
    // A broken-off body is the file's fault, not the network's.
    if (const auto failure = pump_ ? pump_->failure() : std::nullopt) return finish(errorReply(*failure));
    if (outcome.refusal) return finish(errorReply(*outcome.refusal));
    // No answer at all: the connection could not be made or kept.
    if (outcome.error) return finish(errorReply(*outcome.error, ErrorCause::Unreachable));
    const auto allowed = outcome.allowOrigin ? std::optional<std::string_view>(*outcome.allowOrigin) : std::nullopt;
    if (!corsAllowsOrigin(allowed, kPageOrigin)) return finish(errorReply(corsRefusalReason(allowed, kPageOrigin)));
    finish(responseReply(outcome.status, responseBodyText(outcome.body)));
}

}  // namespace stowbench
