#include "native_upload.hpp"

#include "page_origin.hpp"
#include "request_token.hpp"
#include "server_message.hpp"
#include "window_http_options.hpp"

namespace stowbench {

namespace {

// Four reports a second at least.
constexpr guint kProgressIntervalMs = 200;

struct MainContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using MainContextHandle = std::unique_ptr<GMainContext, MainContextUnref>;

// The whole request, synchronously, on the calling thread.
NativeUpload::Outcome sendUpload(PackageUpload upload, NativeUpload::Shared& shared) {
    NativeUpload::Outcome outcome;
    // The token kept for the upload's server, looked up here as the
    // keyring blocks; one that would travel in the clear stops the upload.
    const auto token = tokenToSend(serverOfUploadUrl(upload.url.value_or("")));
    if (!token) {
        outcome.refusal = token.reason();
        return outcome;
    }
    upload.token = *token;
    HttpHandlers handlers;
    handlers.cancel = &shared.cancel;
    // The authorities the window's other requests trust (a test's own, in the automation build).
    HttpClient client(windowHttpOptions());
    outcome.http = sendPackage(client, upload, handlers, [&shared](const PackageProgress& progress) {
        const std::scoped_lock lock(shared.mutex);
        shared.progress = progress;
    });
    return outcome;
}

}  // namespace

struct NativeUpload::Delivery {
    std::weak_ptr<NativeUpload> upload;
    Outcome outcome;
};

NativeUpload::NativeUpload(StartToken /*token*/, ProgressSink progress, FinishSink finished)
    : progress_(std::move(progress)), finishedSink_(std::move(finished)) {}

NativeUpload::~NativeUpload() {
    if (tickSource_ != 0) g_source_remove(tickSource_);
    shared_->cancel.cancel();
}

std::shared_ptr<NativeUpload> NativeUpload::start(const StartUpload& request, UploadSource source,
                                                  const std::string& userAgent, ProgressSink progress,
                                                  FinishSink finished) {
    auto upload = std::make_shared<NativeUpload>(StartToken{}, std::move(progress), std::move(finished));
    upload->begin(request, std::move(source), userAgent);
    return upload;
}

void NativeUpload::begin(const StartUpload& request, UploadSource source, const std::string& userAgent) {
    uploadId_ = request.upload;
    PackageUpload upload{.serverUrl = {},
                         .path = {},
                         .fileName = request.file.name,
                         .metadata = request.metadata,
                         .mediaType = request.file.mediaType};
    upload.url = request.url;
    // The headers the web view's own request would carry that matter to a
    // server: the page's origin, its agent, what it accepts. A server that
    // refuses the body (too large) says so before it is sent.
    upload.headers = {
        {"Origin", std::string(kPageOrigin)}, {"Accept", "*/*"}, {"User-Agent", userAgent}, {"Expect", "100-continue"}};
    // Like the page's own requests: no stall limit of ours; an upload ends
    // only when the network ends it (or the user cancels).
    upload.stallSeconds = 0;
    // A handed-over file is ours alone: it stays open with the transfer
    // and needs no check that it is still as chosen.
    UniqueFd handedOver;
    if (auto* chosen = std::get_if<ChosenFile>(&source)) {
        upload.path = chosen->path;
        upload.chosenStamp = chosen->stamp;
        shared_->progress.fileSize = chosen->stamp.size;
    } else {
        auto& spooled = std::get<SpooledFile>(source);
        handedOver = std::move(spooled.fd);
        upload.openFile = handedOver.get();
        shared_->progress.fileSize = spooled.size;
    }

    startedAt_ = std::chrono::steady_clock::now();
    tickSource_ = g_timeout_add(kProgressIntervalMs, onTick, this);
    reportProgress();
    // The thread holds no reference to the transfer: if the transfer goes
    // first, its outcome is dropped unread. A handed-over file goes with
    // the thread, closed (and so gone from disk) once the request ends.
    transfer_ = std::jthread([upload = std::move(upload), handedOver = std::move(handedOver), shared = shared_,
                              self = weak_from_this(),
                              home = MainContextHandle(g_main_context_ref_thread_default())]() mutable {
        auto delivery = std::make_unique<Delivery>();
        delivery->upload = self;
        delivery->outcome = sendUpload(std::move(upload), *shared);
        g_main_context_invoke_full(home.get(), G_PRIORITY_DEFAULT, onDelivery, delivery.release(), dropDelivery);
    });
}

void NativeUpload::cancel() {
    if (finished_) return;
    cancelled_ = true;
    shared_->cancel.cancel();
}

void NativeUpload::finish(const std::string& reply) {
    if (finished_) return;
    finished_ = true;
    if (tickSource_ != 0) {
        g_source_remove(tickSource_);
        tickSource_ = 0;
    }
    finishedSink_(reply);
}

void NativeUpload::reportProgress() {
    if (finished_) return;
    PackageProgress now;
    {
        const std::scoped_lock lock(shared_->mutex);
        now = shared_->progress;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
    const auto rate = [&](const std::uint64_t bytes) {
        return seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds) : 0;
    };
    if (!now.hashDone) {
        progress_(progressEvent(ProgressPhase::Hash, now.hashed, now.fileSize, rate(now.hashed), uploadId_));
    } else {
        progress_(progressEvent(ProgressPhase::Send, now.sent, now.bodyLength, rate(now.sent), uploadId_));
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
    const HttpOutcome& http = outcome.http;
    if (cancelled_ || http.failure == HttpFailure::Cancelled) return finish(cancelledReply());
    if (outcome.refusal) return finish(errorReply(*outcome.refusal));
    switch (http.failure) {
        case HttpFailure::None:
            break;
        // No answer at all: the server could not be reached.
        case HttpFailure::Unreachable:
            return finish(errorReply(http.error, ErrorCause::Unreachable));
        // A file that broke the body, a certificate not trusted, a
        // connection broken off: each says so in its error.
        default:
            return finish(errorReply(http.error));
    }
    const auto allowOrigin = http.head.header("Access-Control-Allow-Origin");
    const auto allowed = allowOrigin ? std::optional<std::string_view>(*allowOrigin) : std::nullopt;
    if (!corsAllowsOrigin(allowed, kPageOrigin)) return finish(errorReply(corsRefusalReason(allowed, kPageOrigin)));
    finish(responseReply(http.status(), responseBodyText(http.body)));
}

}  // namespace stowbench
