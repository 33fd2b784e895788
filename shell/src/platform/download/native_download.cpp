/*
 * Runs one verified download on its own thread and brings its progress and outcome back to the
 * main context. begin() starts a timer and the thread; the thread writes byte counts into the
 * shared atomics, and the timer reads them for progress events. When the transfer ends, its reply
 * travels in a Delivery to the main context of the thread that called start(), where finish()
 * stops the timer and passes the reply on once. The thread works on copies of the request and
 * destination and reaches the object only through a weak reference.
 */
#include "native_download.hpp"

#include "http_client.hpp"
#include "request_token.hpp"
#include "upload_message.hpp"
#include "window_http_options.hpp"

#include <string_view>
#include <system_error>

namespace stowbench {

namespace {

// Four reports a second at least, as for an upload.
constexpr guint kProgressIntervalMs = 200;

struct MainContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using MainContextHandle = std::unique_ptr<GMainContext, MainContextUnref>;

// What an earlier, broken download left to resume from.
std::uint64_t partSize(const std::filesystem::path& part) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(part, error);
    // A part that is missing or cannot be measured counts as 0 bytes.
    return error ? 0 : static_cast<std::uint64_t>(size);
}

// Turns the result into the page's JSON. The fault matters only for a failed download; a mismatch
// has its own reply, and a local file fault falls through to the plain error at the end.
std::string replyFor(const DownloadResult& result, const std::filesystem::path& destination) {
    switch (result.status) {
        case DownloadStatus::Done:
            return savedReply(destination.filename().string(), result.bytes, result.sha256, result.resumed);
        case DownloadStatus::Mismatch:
            return mismatchReply(result.error);
        case DownloadStatus::Failed:
            break;
    }
    switch (result.fault) {
        case DownloadFault::Transport:
            // A cancelled transfer arrives as a transport failure, so it is picked out before the
            // real network errors.
            if (result.failure == HttpFailure::Cancelled) return cancelledReply();
            if (result.failure == HttpFailure::Unreachable) return errorReply(result.error, ErrorCause::Unreachable);
            return errorReply(result.error);
        case DownloadFault::Refused:
            return responseReply(result.httpStatus, result.serverReason);
        case DownloadFault::ChecksumFile:
            // A token refused is the same for both files, and said as for the package file, so that
            // the page's note beside the token reads the server's reason; another refusal names the file.
            if (result.httpStatus == 401 || result.httpStatus == 403) {
                return responseReply(result.httpStatus, result.serverReason);
            }
            // A status of 0 means there is no HTTP answer to pass on, only the error text.
            if (result.httpStatus != 0) return responseReply(result.httpStatus, result.error);
            return errorReply(result.error);
        case DownloadFault::LocalFile:
        case DownloadFault::None:
            break;
    }
    return errorReply(result.error);
}

// The whole download, on the transfer thread.
std::string runDownload(const StartDownload& request, const std::filesystem::path& destination,
                        NativeDownload::Shared& shared) {
    // The token kept for the server, as with the page's other requests.
    const auto token = tokenToSend(request.server);
    // Without a token result nothing is requested; the reason becomes the reply.
    if (!token) return errorReply(token.reason());
    const std::filesystem::path part = partPathOf(destination);
    // Bytes the part holds before each request: a range answer counts on.
    std::uint64_t base = partSize(part);
    DownloadOptions options{
        .destination = destination, .verifyChecksumFile = request.checkChecksumFile, .expectedSha256 = request.sha256};
    // Measured anew before each resume, because the broken request may have added bytes to the
    // part.
    options.beforeResume = [&](int /*attempt*/) { base = partSize(part); };
    // A fresh start counts from zero, so the old part's size must not be added any more.
    options.onStartOver = [&] { base = 0; };
    HttpHandlers handlers;
    handlers.cancel = &shared.cancel;
    handlers.onProgress = [&](const HttpProgress& progress) {
        // received counts one answer only. With 3000 bytes in the part, 500 received and 7000
        // announced for the rest, done is 3500 and total is 10000.
        shared.done.store(base + progress.received);
        if (progress.receiveTotal) shared.total.store(base + *progress.receiveTotal);
    };
    HttpClient client(windowHttpOptions());
    return replyFor(downloadVerified(client, request.server, *token, request.file, options, handlers), destination);
}

}  // namespace

// Carries the reply across threads. The weak reference lets the download go while its reply is
// still queued.
struct NativeDownload::Delivery {
    std::weak_ptr<NativeDownload> download;
    std::string reply;
};

NativeDownload::NativeDownload(StartToken /*token*/, std::string id, std::filesystem::path destination,
                               ProgressSink progress, FinishSink finished)
    : id_(std::move(id)),
      destination_(std::move(destination)),
      progress_(std::move(progress)),
      finishedSink_(std::move(finished)) {}

NativeDownload::~NativeDownload() {
    // The timer holds a plain pointer to this object, so it has to go first. The cancel then lets
    // the thread's join return without waiting for the rest of the file.
    if (tickSource_ != 0) g_source_remove(tickSource_);
    shared_->cancel.cancel();
}

std::shared_ptr<NativeDownload> NativeDownload::start(const StartDownload& request, std::filesystem::path destination,
                                                      ProgressSink progress, FinishSink finished) {
    // The object must already be in a shared_ptr when begin() runs, since begin() takes
    // weak_from_this().
    auto download = std::make_shared<NativeDownload>(StartToken{}, request.id, std::move(destination),
                                                     std::move(progress), std::move(finished));
    download->begin(request);
    return download;
}

void NativeDownload::begin(const StartDownload& request) {
    // Read before the thread starts, so that this is the size left by an earlier run. The first
    // report shows it, and the rate leaves it out.
    startedWith_ = partSize(partPathOf(destination_));
    shared_->done.store(startedWith_);
    startedAt_ = std::chrono::steady_clock::now();
    tickSource_ = g_timeout_add(kProgressIntervalMs, onTick, this);
    reportProgress();
    // The thread holds no reference to the download: if the download goes
    // first, its reply is dropped unread.
    transfer_ = std::jthread([request, destination = destination_, shared = shared_, self = weak_from_this(),
                              home = MainContextHandle(g_main_context_ref_thread_default())] {
        // home was captured on the starting thread. Asking for the thread default in here would
        // give this thread's context instead.
        auto delivery = std::make_unique<Delivery>();
        delivery->download = self;
        delivery->reply = runDownload(request, destination, *shared);
        // Ownership of the delivery passes to GLib, which calls dropDelivery when it is done with
        // the callback.
        g_main_context_invoke_full(home.get(), G_PRIORITY_DEFAULT, onDelivery, delivery.release(), dropDelivery);
    });
}

void NativeDownload::cancel() {
    // Sends no reply itself: the stopped transfer ends in runDownload(), whose reply comes back
    // through finish().
    if (!finished_) shared_->cancel.cancel();
}

void NativeDownload::finish(const std::string& reply) {
    if (finished_) return;
    // Set before the sink is called, so neither a second finish() nor a late progress report gets
    // through.
    finished_ = true;
    if (tickSource_ != 0) {
        g_source_remove(tickSource_);
        tickSource_ = 0;
    }
    finishedSink_(reply);
}

void NativeDownload::reportProgress() {
    if (finished_) return;
    const std::uint64_t done = shared_->done.load();
    const std::uint64_t total = shared_->total.load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
    // After a start over, done can be below startedWith_, and the unsigned subtraction would wrap.
    // With 3000 bytes at the start and 5000 after 4 seconds, moved is 2000 and the rate 500 bytes
    // a second.
    const std::uint64_t moved = done > startedWith_ ? done - startedWith_ : 0;
    const auto rate = seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(moved) / seconds) : 0;
    progress_(downloadProgressEvent(id_, done, total > 0 ? std::optional(total) : std::nullopt, rate));
}

gboolean NativeDownload::onTick(gpointer self) {
    static_cast<NativeDownload*>(self)->reportProgress();
    return G_SOURCE_CONTINUE;
}

gboolean NativeDownload::onDelivery(gpointer data) {
    const auto& delivery = *static_cast<Delivery*>(data);
    // Holding the locked pointer keeps the download alive through finish(), even if the sink drops
    // the owner's last reference.
    if (const std::shared_ptr<NativeDownload> download = delivery.download.lock()) download->finish(delivery.reply);
    return G_SOURCE_REMOVE;
}

void NativeDownload::dropDelivery(gpointer data) { std::unique_ptr<Delivery>(static_cast<Delivery*>(data)); }

}  // namespace stowbench
