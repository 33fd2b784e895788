/*
 * Takes download requests from the page as JSON text and answers each through a reply that may be
 * sent much later. A start request passes from handle() to ask(), which opens the save dialog, and
 * from the dialog's answer to begin(), which starts a NativeDownload. The map of running downloads
 * is the shared state: begin() adds to it, the finish callback removes from it, and the window's
 * close guard counts and cancels through it. Progress goes the other way, as script run in the web
 * view.
 */
#include "download_bridge.hpp"

#include "close_guard.hpp"
#include "download_bridge_contract.hpp"
#include "download_message.hpp"
#include "gobject_handle.hpp"
#include "native_download.hpp"
#include "page_origin.hpp"
#include "pending_reply.hpp"
#include "save_dialog.hpp"
#include "upload_message.hpp"

#include <map>
#include <memory>
#include <string>

namespace stowbench {

namespace {

constexpr const char* kBridgeKey = "stowbench-download-bridge";

// Has to be owned by a shared_ptr, since ask() hands the dialog a weak reference taken from this
// object.
class DownloadBridge : public std::enable_shared_from_this<DownloadBridge> {
public:
    DownloadBridge(GtkWindow* window, WebKitWebView* webView)
        : window_(window), webView_(webView), guard_(closeGuardOf(window)) {
        guard_.pendingDownloads = [this] { return downloads_.size(); };
        // The parts stay, so that a Download after the next start resumes.
        guard_.cancelDownloads = [this] {
            // cancel() only asks the transfer to stop. Entries leave the map later, when each
            // reply arrives, so the map does not change under this loop.
            for (const auto& [id, running] : downloads_) running->cancel();
        };
    }

    DownloadBridge(const DownloadBridge&) = delete;
    DownloadBridge& operator=(const DownloadBridge&) = delete;

    void listen() {
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webView_);
        const std::string handler(downloadbridge::kHandlerName);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
        // The part after "::" is the signal's detail: it limits the callback to messages sent to
        // this handler's name.
        g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(onMessage),
                         this);
    }

private:
    static gboolean onMessage(WebKitUserContentManager* /*content*/, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer self) {
        static_cast<DownloadBridge*>(self)->handle(value, reply);
        // TRUE ends the signal's emission here; the reply itself may still be outstanding in the
        // PendingReply.
        return TRUE;
    }

    void handle(JSCValue* value, WebKitScriptMessageReply* reply) {
        auto answer = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
        // As the other bridges: shut whenever the view shows anything but the page.
        const char* uri = webkit_web_view_get_uri(webView_);
        if (uri == nullptr || !isOnPageOrigin(uri))
            return answer->send(errorReply("the download bridge serves only the page"));
        if (!jsc_value_is_string(value)) return answer->send(errorReply("the download bridge takes JSON text"));
        const GCharHandle text(jsc_value_to_string(value));
        auto parsed = parseDownloadBridgeRequest(text.get());
        if (const auto* refused = std::get_if<DownloadBridgeParseError>(&parsed))
            return answer->send(errorReply(refused->reason));
        auto& request = std::get<DownloadBridgeRequest>(parsed);
        if (const auto* cancel = std::get_if<CancelDownload>(&request)) {
            // An id that is not running is accepted too, as the download may have ended meanwhile.
            // The start request gets its own reply when the transfer stops.
            if (const auto found = downloads_.find(cancel->id); found != downloads_.end()) found->second->cancel();
            return answer->send(acceptedReply());
        }
        ask(std::move(std::get<StartDownload>(request)), std::move(answer));
    }

    void ask(StartDownload request, std::shared_ptr<PendingReply> answer) {
        // Refuses a duplicate before the user is bothered with a dialog.
        if (downloads_.contains(request.id)) return answer->send(errorReply("this file is already being downloaded"));
        const std::string name = suggestedSaveName(request.file.file);
        askWhereToSave(window_, name,
                       [self = weak_from_this(), request = std::move(request), name,
                        answer = std::move(answer)](std::optional<std::filesystem::path> chosen) mutable {
                           // The dialog can outlive the bridge. The weak reference then fails to
                           // lock and the choice is dropped.
                           const auto bridge = self.lock();
                           if (!bridge) return;
                           if (!chosen) return answer->send(declinedReply());
                           bridge->begin(std::move(request), chosenDestination(*chosen, name), std::move(answer));
                       });
    }

    void begin(StartDownload request, std::filesystem::path destination, std::shared_ptr<PendingReply> answer) {
        // Two downloads into one file would write the same part.
        for (const auto& [id, running] : downloads_) {
            if (running->destination() == destination) {
                return answer->send(errorReply(destination.string() + " is already being downloaded into"));
            }
        }
        // Checked again after ask(): while the dialog was open, another request with the same id
        // may have begun.
        if (downloads_.contains(request.id)) return answer->send(errorReply("this file is already being downloaded"));
        const std::string id = request.id;
        // start() reports the first progress before it returns, so before the entry is in the map.
        // The final reply is delivered through the main context.
        downloads_[id] = NativeDownload::start(
            request, std::move(destination), [this](const std::string& event) { pushProgress(event); },
            [this, id, answer](const std::string& outcome) {
                answer->send(outcome);
                // Drops the map's reference. The delivery that calls this holds another, so the
                // download is not destroyed inside its own callback.
                downloads_.erase(id);
                transfersChanged(guard_);
            });
        // Told after the map has changed, so that the guard's pendingDownloads gives the new
        // count.
        transfersChanged(guard_);
    }

    void pushProgress(const std::string& event) const {
        // A length of -1 means the script ends at its null byte. No callback is given, so the
        // script's result is ignored.
        webkit_web_view_evaluate_javascript(webView_, downloadProgressScript(event).c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    GtkWindow* window_;
    WebKitWebView* webView_;
    // The window's, shared with the upload bridge.
    CloseGuard& guard_;
    // The running downloads by the page's names for them.
    std::map<std::string, std::shared_ptr<NativeDownload>> downloads_;
};

void destroyBridge(gpointer bridge) {
    // The temporary unique_ptr deletes the boxed shared_ptr at the end of the statement, which
    // gives up the web view's reference to the bridge.
    std::unique_ptr<std::shared_ptr<DownloadBridge>>(static_cast<std::shared_ptr<DownloadBridge>*>(bridge));
}

}  // namespace

void installDownloadBridge(GtkWindow* window, WebKitWebView* webView) {
    // Boxed on the heap because object data holds a plain pointer, while the bridge itself needs
    // shared ownership.
    auto bridge = std::make_unique<std::shared_ptr<DownloadBridge>>(std::make_shared<DownloadBridge>(window, webView));
    (*bridge)->listen();
    // From here the web view owns the box, and GObject calls destroyBridge when the view goes.
    g_object_set_data_full(G_OBJECT(webView), kBridgeKey, bridge.release(), destroyBridge);
}

}  // namespace stowbench
