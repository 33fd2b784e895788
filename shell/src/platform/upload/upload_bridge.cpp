#include "upload_bridge.hpp"

#include "bridge_contract.hpp"
#include "close_guard.hpp"
#include "file_choices.hpp"
#include "file_description.hpp"
#include "file_stamp.hpp"
#include "gobject_handle.hpp"
#include "native_upload.hpp"
#include "page_origin.hpp"
#include "pending_reply.hpp"
#include "queue_notification.hpp"
#include "server_bridge.hpp"
#include "sha256_stream.hpp"
#include "unique_fd.hpp"
#include "upload_message.hpp"
#include "upload_notices.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace stowbench {

namespace {

constexpr const char* kBridgeKey = "stowbench-upload-bridge";

// The tests shorten the wait before a queue's end is notified; a setting
// that is not whole seconds is said and the usual wait kept.
std::chrono::seconds noticeAfterSetting() {
    const auto setting = queueNoticeAfter(g_getenv(kQueueNoticeAfterVariable));
    if (setting) return *setting;
    g_warning("%s; notifying queues that run longer than %lld s", setting.reason().c_str(),
              static_cast<long long>(kQueueNoticeAfter.count()));
    return kQueueNoticeAfter;
}

class UploadBridge {
public:
    UploadBridge(GtkWindow* window, WebKitWebView* webView)
        : webView_(webView), choices_(window, webView), window_(window), guard_(closeGuardOf(window)) {
        guard_.pendingUploads = [this] { return runningUploads() + queueWaiting_; };
        guard_.cancelUploads = [this] { cancel(std::nullopt); };
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webView);
        const std::string handler(bridge::kHandlerName);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
        g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(onMessage),
                         this);
        // A page that loads anew has no queue any more.
        g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), this);
    }

    UploadBridge(const UploadBridge&) = delete;
    UploadBridge& operator=(const UploadBridge&) = delete;
    ~UploadBridge() { cancel(std::nullopt); }

private:
    static gboolean onMessage(WebKitUserContentManager* /*content*/, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer self) {
        static_cast<UploadBridge*>(self)->handle(value, reply);
        return TRUE;
    }

    void handle(JSCValue* value, WebKitScriptMessageReply* reply) {
        PendingReply answer(reply, jsc_value_get_context(value));
        // The API does not say which frame spoke; the navigation policy
        // keeps every frame of the view on the page origin, and this keeps
        // the bridge shut whenever the view shows anything else.
        const char* uri = webkit_web_view_get_uri(webView_);
        if (uri == nullptr || !isOnPageOrigin(uri))
            return answer.send(errorReply("the upload bridge serves only the page"));
        if (!jsc_value_is_string(value)) return answer.send(errorReply("the upload bridge takes JSON text"));
        const GCharHandle text(jsc_value_to_string(value));
        const auto parsed = parseBridgeRequest(text.get());
        if (const auto* refused = std::get_if<BridgeParseError>(&parsed))
            return answer.send(errorReply(refused->reason));
        const auto& request = std::get<BridgeRequest>(parsed);
        if (const auto* cancelling = std::get_if<CancelUpload>(&request)) {
            cancel(cancelling->upload);
            return answer.send(acceptedReply());
        }
        if (const auto* queue = std::get_if<QueueWaiting>(&request)) {
            queueWaiting_ = static_cast<std::size_t>(queue->waiting);
            // The page reports rows only while its queue runs: the first
            // report starts the run.
            if (queueWaiting_ > 0 && !queueStarted_) queueStarted_ = std::chrono::steady_clock::now();
            transfersChanged(guard_);
            return answer.send(acceptedReply());
        }
        if (const auto* finished = std::get_if<QueueFinished>(&request)) {
            queueWaiting_ = 0;
            const bool ranLong = queueStarted_ && std::chrono::steady_clock::now() - *queueStarted_ >= noticeAfter_;
            queueStarted_.reset();
            transfersChanged(guard_);
            if (ranLong) notifyQueueFinished(window_, *finished);
            return answer.send(acceptedReply());
        }
        if (std::holds_alternative<DescribeChoice>(request)) return describe(std::move(answer));
        if (const auto* hash = std::get_if<HashFile>(&request)) return hashFile(hash->file, std::move(answer));
        start(std::get<StartUpload>(request), std::move(answer));
    }

    // Reading the packages' first bytes waits on the disk: off the main
    // thread, so the window stays responsive while a large folder is read.
    struct Description {
        LatestChoice choice;
        std::unique_ptr<PendingReply> reply;
        std::string json{};
    };

    void describe(PendingReply answer) const {
        auto work = std::make_unique<Description>(
            Description{.choice = choices_.latest(), .reply = std::make_unique<PendingReply>(std::move(answer))});
        const GObjectHandle<GTask> task(g_task_new(nullptr, nullptr, onDescribed, nullptr));
        g_task_set_task_data(task.get(), work.release(),
                             [](gpointer data) { std::unique_ptr<Description>(static_cast<Description*>(data)); });
        g_task_run_in_thread(task.get(), describeInThread);
    }

    static void describeInThread(GTask* task, gpointer /*source*/, gpointer data, GCancellable* /*cancellable*/) {
        auto& work = *static_cast<Description*>(data);
        std::vector<DescribedFile> files;
        files.reserve(work.choice.files.size());
        for (const ChosenFile& file : work.choice.files) {
            files.push_back(
                {.name = file.name, .stamp = file.stamp, .description = describeFile(file.path, file.name)});
        }
        work.json = describedReply(files, work.choice.skipped);
        g_task_return_boolean(task, TRUE);
    }

    // On the main thread; the reply's script context is let go here too.
    static void onDescribed(GObject* /*source*/, GAsyncResult* result, gpointer /*unused*/) {
        auto& work = *static_cast<Description*>(g_task_get_task_data(G_TASK(result)));
        const std::unique_ptr<PendingReply> reply = std::move(work.reply);
        reply->send(work.json);
    }

    // Reading a whole file waits on the disk: off the main thread, like a
    // description.
    struct Hashing {
        ChosenFile file;
        std::unique_ptr<PendingReply> reply;
        std::string json{};
    };

    void hashFile(const FileIdentity& identity, PendingReply answer) const {
        const ChosenFileMatch match = choices_.chosen().find(identity);
        if (std::holds_alternative<FileNotChosen>(match)) return answer.send(notChosenReply());
        if (std::holds_alternative<FileChangedSinceChosen>(match)) {
            return answer.send(errorReply(identity.name + " changed since it was chosen; choose it again"));
        }
        auto work = std::make_unique<Hashing>(
            Hashing{.file = std::get<ChosenFile>(match), .reply = std::make_unique<PendingReply>(std::move(answer))});
        const GObjectHandle<GTask> task(g_task_new(nullptr, nullptr, onHashed, nullptr));
        g_task_set_task_data(task.get(), work.release(),
                             [](gpointer data) { std::unique_ptr<Hashing>(static_cast<Hashing*>(data)); });
        g_task_run_in_thread(task.get(), hashInThread);
    }

    static void hashInThread(GTask* task, gpointer /*source*/, gpointer data, GCancellable* /*cancellable*/) {
        auto& work = *static_cast<Hashing*>(data);
        work.json = hashedFileReply(work.file);
        g_task_return_boolean(task, TRUE);
    }

    static std::string hashedFileReply(const ChosenFile& file) {
        const UniqueFd fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return errorReply("cannot open " + file.name + ": " + std::strerror(errno));
        const auto unchanged = [&] {
            const auto now = stampOfFd(fd.get());
            return now && *now == file.stamp;
        };
        if (!unchanged()) return errorReply(file.name + " changed since it was chosen; choose it again");
        const Result<Sha256Digest> digest = sha256OfFile(fd.get(), file.stamp.size, file.name, std::stop_token{});
        if (!digest) return errorReply(digest.reason());
        if (!unchanged()) return errorReply(file.name + " changed while it was being read; choose it again");
        return hashedReply(toHex(*digest));
    }

    static void onHashed(GObject* /*source*/, GAsyncResult* result, gpointer /*unused*/) {
        auto& work = *static_cast<Hashing*>(g_task_get_task_data(G_TASK(result)));
        const std::unique_ptr<PendingReply> reply = std::move(work.reply);
        reply->send(work.json);
    }

    void start(const StartUpload& request, PendingReply answer) {
        std::erase_if(uploads_, [](const auto& entry) { return !entry.second->running(); });
        // A page that names no upload sends one at a time, and so does one
        // that names an upload already running.
        const std::string key = request.upload.value_or("");
        if (uploads_.contains(key) || (!request.upload && !uploads_.empty()) ||
            (uploads_.contains("") && request.upload)) {
            return answer.send(errorReply("an upload is already in progress"));
        }
        if (uploads_.size() >= kMaxUploadsAtOnce) {
            return answer.send(
                errorReply("no more than " + std::to_string(kMaxUploadsAtOnce) + " uploads can run at once"));
        }
        auto source = sourceOf(request);
        if (auto* refusal = std::get_if<std::string>(&source)) return answer.send(std::move(*refusal));
        const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(webView_));
        auto reply = std::make_shared<PendingReply>(std::move(answer));
        uploads_[key] = NativeUpload::start(
            request, std::move(std::get<UploadSource>(source)), agent != nullptr ? agent : "",
            [this](const std::string& event) { pushProgress(event); },
            [this, reply](const std::string& outcome) {
                reply->send(outcome);
                transfersChanged(guard_);
            });
        transfersChanged(guard_);
    }

    // What a start sends: the file the page handed over when it names a
    // body, else the chosen file it names. Else the reply that refuses it.
    std::variant<UploadSource, std::string> sourceOf(const StartUpload& request) const {
        if (request.body != 0) {
            auto handed = takeSpooledBody(webView_, request.body);
            if (!handed) return errorReply(handed.reason());
            // Each part was kept before the next went: a short body lost one.
            if (handed->size != request.file.size) {
                return errorReply(request.file.name + " was handed over with " + std::to_string(handed->size) +
                                  " of its " + std::to_string(request.file.size) + " bytes");
            }
            return UploadSource{std::move(*handed)};
        }
        const ChosenFileMatch match = choices_.chosen().find(request.file);
        if (std::holds_alternative<FileNotChosen>(match)) return notChosenReply();
        if (std::holds_alternative<FileChangedSinceChosen>(match))
            return errorReply(request.file.name + " changed since it was chosen; choose it again");
        return UploadSource{std::get<ChosenFile>(match)};
    }

    [[nodiscard]] std::size_t runningUploads() const {
        return static_cast<std::size_t>(
            std::count_if(uploads_.begin(), uploads_.end(), [](const auto& entry) { return entry.second->running(); }));
    }

    // Without an id, every upload.
    void cancel(const UploadId& upload) {
        for (const auto& [key, running] : uploads_) {
            if (!upload || key == *upload) running->cancel();
        }
    }

    static void onLoadChanged(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self) {
        if (event != WEBKIT_LOAD_STARTED) return;
        auto& bridge = *static_cast<UploadBridge*>(self);
        bridge.queueWaiting_ = 0;
        bridge.queueStarted_.reset();
        transfersChanged(bridge.guard_);
    }

    void pushProgress(const std::string& event) const {
        webkit_web_view_evaluate_javascript(webView_, progressScript(event).c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }

    // The page's queue sends two at a time; a few more leave room for a
    // page that asks for more without letting one flood the disk.
    static constexpr std::size_t kMaxUploadsAtOnce = 4;

    WebKitWebView* webView_;
    FileChoices choices_;
    GtkWindow* window_;
    // The window's, shared with the download bridge.
    CloseGuard& guard_;
    // By the page's id; a page that names none uses "".
    std::map<std::string, std::shared_ptr<NativeUpload>> uploads_;
    std::size_t queueWaiting_ = 0;
    // When the running queue first reported rows; none between queues.
    std::optional<std::chrono::steady_clock::time_point> queueStarted_;
    // A queue that ends sooner was watched to its end: no notification.
    std::chrono::seconds noticeAfter_ = noticeAfterSetting();
};

void destroyBridge(gpointer bridge) { std::unique_ptr<UploadBridge>(static_cast<UploadBridge*>(bridge)); }

}  // namespace

void installUploadBridge(GtkWindow* window, WebKitWebView* webView) {
    auto bridge = std::make_unique<UploadBridge>(window, webView);
    g_object_set_data_full(G_OBJECT(webView), kBridgeKey, bridge.release(), destroyBridge);
}

}  // namespace stowbench
