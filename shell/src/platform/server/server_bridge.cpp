#include "server_bridge.hpp"

#include "body_spool.hpp"
#include "gobject_handle.hpp"
#include "held_answers.hpp"
#include "http_client.hpp"
#include "page_origin.hpp"
#include "page_scheme_handler.hpp"
#include "pending_reply.hpp"
#include "request_token.hpp"
#include "server_bridge_contract.hpp"
#include "server_message.hpp"
#include "token_keyring.hpp"
#include "token_transport.hpp"
#include "upload_message.hpp"
#include "window_http_options.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace stowbench {

namespace {

constexpr const char* kBridgeKey = "stowbench-server-bridge";

// How many bodies the page may have open at once; opening one more lets go
// of the oldest that is not in use (a page that reloaded mid-way).
constexpr std::size_t kMaxOpenBodies = 4;

// A package file the page is handing over.
struct Spool {
    explicit Spool(BodySpool spooled) : body(std::move(spooled)) {}
    BodySpool body;
    bool busy = false;     // a part is being written
    bool dropped = false;  // let go while busy: forgotten once that ends
};
using SpoolMap = std::map<std::uint64_t, std::shared_ptr<Spool>>;

// The keyring, the network and the disk all block: each message is
// answered from a worker thread, the reply handed back on the main thread.
struct Work {
    ServerBridgeRequest request;
    std::string userAgent;
    std::unique_ptr<PendingReply> reply;
    // For a body's part: the body, and the bridge's bodies to forget it in
    // when it was dropped meanwhile (gone with the bridge).
    std::shared_ptr<Spool> spool{};
    std::uint64_t spoolId = 0;
    std::weak_ptr<SpoolMap> spools{};
    // Where a large answer waits for the page to read it.
    std::shared_ptr<HeldAnswers> held{};
    std::string json{};
};

// Performs `http` for the page with the window's options and no stall limit
// of ours (like the page's own requests: a slow answer is the server's to
// end). The answer, or the page's error reply: why none came, or why the
// page may not read it.
std::variant<HttpOutcome, std::string> performForPage(HttpRequest http) {
    http.stallSeconds = 0;
    HttpClient client(windowHttpOptions());
    HttpHandlers handlers;
    HttpOutcome outcome = client.perform(http, handlers);
    if (!outcome.ok()) {
        return errorReply(outcome.error,
                          outcome.failure == HttpFailure::Unreachable ? ErrorCause::Unreachable : ErrorCause::Other);
    }
    const auto allowOrigin = outcome.head.header("Access-Control-Allow-Origin");
    const auto allowed = allowOrigin ? std::optional<std::string_view>(*allowOrigin) : std::nullopt;
    if (!corsAllowsOrigin(allowed, kPageOrigin)) return errorReply(corsRefusalReason(allowed, kPageOrigin));
    return outcome;
}

// Sends `http` to `server` as the page's own request would go, with the
// token saved for that server; the reply for the page. With `held`, an
// answer larger than kLargestInlineAnswer is kept there for the page to
// read, and the reply names it.
std::string sendToServer(HttpRequest http, const std::string& server, const std::string& userAgent, HeldAnswers* held) {
    const auto token = tokenToSend(server);
    if (!token) return errorReply(token.reason());
    // What the web view's own request would carry that matters to a server.
    http.headers.insert(http.headers.begin(),
                        {{"Origin", std::string(kPageOrigin)}, {"Accept", "*/*"}, {"User-Agent", userAgent}});
    http.bearerToken = *token;
    auto answer = performForPage(std::move(http));
    if (auto* refusal = std::get_if<std::string>(&answer)) return std::move(*refusal);
    auto& outcome = std::get<HttpOutcome>(answer);
    // The page reads a held body as text, which drops a byte order mark and
    // repairs bad UTF-8 as responseBodyText does: the bytes go as they came.
    if (held != nullptr && outcome.body.size() > kLargestInlineAnswer)
        return heldReply(outcome.status(), held->hold(std::move(outcome.body)));
    return responseReply(outcome.status(), responseBodyText(outcome.body));
}

std::string answerRequest(const ServerRequest& request, const std::string& userAgent, HeldAnswers* held) {
    return sendToServer(HttpRequest{.method = request.method, .url = request.server + request.path}, request.server,
                        userAgent, held);
}

std::string answerBodyPart(const BodyPart& part, Spool& spool) {
    const auto kept = spool.body.append(part.bytes);
    return kept ? bodyReply(part.id) : errorReply(kept.reason());
}

std::string answerTokenStatus(const TokenStatus& status) {
    const auto saved = hasToken(status.server);
    return saved ? tokenReply(*saved) : errorReply(saved.reason());
}

std::string answerSaveToken(const SaveToken& save) {
    // Kept only where it may be sent: a token for a server reached in the
    // clear would never be used.
    if (const auto allowed = checkTokenTransport(save.server); !allowed) return errorReply(allowed.reason());
    const auto saved = saveToken(save.server, save.token);
    return saved ? tokenReply(true) : errorReply(saved.reason());
}

std::string answerForgetToken(const ForgetToken& forget) {
    const auto forgotten = forgetToken(forget.server);
    return forgotten ? tokenReply(false) : errorReply(forgotten.reason());
}

void answerInThread(GTask* task, gpointer /*source*/, gpointer data, GCancellable* /*cancellable*/) {
    auto& work = *static_cast<Work*>(data);
    work.json = std::visit(
        [&work](const auto& request) -> std::string {
            using Request = std::decay_t<decltype(request)>;
            if constexpr (std::is_same_v<Request, ServerRequest>)
                return answerRequest(request, work.userAgent, work.held.get());
            if constexpr (std::is_same_v<Request, TokenStatus>) return answerTokenStatus(request);
            if constexpr (std::is_same_v<Request, SaveToken>) return answerSaveToken(request);
            if constexpr (std::is_same_v<Request, ForgetToken>) return answerForgetToken(request);
            if constexpr (std::is_same_v<Request, BodyPart>) return answerBodyPart(request, *work.spool);
            // Answered on the main thread, never here.
            if constexpr (std::is_same_v<Request, BodyOpen> || std::is_same_v<Request, BodyDrop>)
                return errorReply("the server bridge sent a body message to the wrong place");
        },
        work.request);
    // The token the page sent is not kept past its saving.
    if (auto* save = std::get_if<SaveToken>(&work.request)) {
        volatile char* bytes = save->token.data();
        for (std::size_t i = 0; i < save->token.size(); ++i) bytes[i] = 0;
    }
    g_task_return_boolean(task, TRUE);
}

void onAnswered(GObject* /*source*/, GAsyncResult* result, gpointer /*unused*/) {
    auto& work = *static_cast<Work*>(g_task_get_task_data(G_TASK(result)));
    if (work.spool) {
        work.spool->busy = false;
        // A body dropped while its part was written is let go now.
        if (work.spool->dropped) {
            if (const auto spools = work.spools.lock()) {
                const auto found = spools->find(work.spoolId);
                if (found != spools->end() && found->second == work.spool) spools->erase(found);
            }
        }
    }
    // An answer the page never reads is let go all the same.
    if (work.held != nullptr && work.held->count() > 0) {
        auto watched = std::make_unique<std::weak_ptr<HeldAnswers>>(work.held);
        g_timeout_add_seconds_full(
            G_PRIORITY_LOW, static_cast<guint>(HeldAnswers::kHoldFor.count()) + 1,
            [](gpointer data) -> gboolean {
                if (const auto held = static_cast<std::weak_ptr<HeldAnswers>*>(data)->lock()) held->expire();
                return G_SOURCE_REMOVE;
            },
            watched.release(),
            [](gpointer data) {
                std::unique_ptr<std::weak_ptr<HeldAnswers>>(static_cast<std::weak_ptr<HeldAnswers>*>(data));
            });
    }
    const std::unique_ptr<PendingReply> reply = std::move(work.reply);
    reply->send(work.json);
}

class ServerBridge {
public:
    explicit ServerBridge(WebKitWebView* webView)
        : webView_(webView), held_(heldAnswersOf(webkit_web_view_get_context(webView))) {
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webView);
        const std::string handler(serverbridge::kHandlerName);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
        g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(onMessage),
                         this);
    }

    ServerBridge(const ServerBridge&) = delete;
    ServerBridge& operator=(const ServerBridge&) = delete;

    Result<SpooledFile> take(const std::uint64_t id) {
        const auto found = spools_->find(id);
        if (found == spools_->end()) return Failure{"no request body " + std::to_string(id) + " is open"};
        if (found->second->busy) return Failure{"request body " + std::to_string(id) + " is in use"};
        SpooledFile file = std::move(found->second->body).takeFile();
        spools_->erase(found);
        return file;
    }

private:
    static gboolean onMessage(WebKitUserContentManager* /*content*/, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer self) {
        static_cast<ServerBridge*>(self)->handle(value, reply);
        return TRUE;
    }

    void handle(JSCValue* value, WebKitScriptMessageReply* reply) {
        auto answer = std::make_unique<PendingReply>(reply, jsc_value_get_context(value));
        // As the upload bridge: shut whenever the view shows anything but the page.
        const char* uri = webkit_web_view_get_uri(webView_);
        if (uri == nullptr || !isOnPageOrigin(uri))
            return answer->send(errorReply("the server bridge serves only the page"));
        if (!jsc_value_is_string(value)) return answer->send(errorReply("the server bridge takes JSON text"));
        const GCharHandle text(jsc_value_to_string(value));
        auto parsed = parseServerBridgeRequest(text.get());
        if (const auto* refused = std::get_if<ServerBridgeParseError>(&parsed))
            return answer->send(errorReply(refused->reason));
        auto request = std::move(std::get<ServerBridgeRequest>(parsed));
        if (std::holds_alternative<BodyOpen>(request)) return answer->send(openBody());
        if (const auto* drop = std::get_if<BodyDrop>(&request)) return answer->send(dropBody(drop->id));
        std::shared_ptr<Spool> spool;
        std::optional<std::uint64_t> spoolId;
        if (const auto* part = std::get_if<BodyPart>(&request)) spoolId = part->id;
        if (spoolId) {
            const auto found = spools_->find(*spoolId);
            if (found == spools_->end())
                return answer->send(errorReply("no request body " + std::to_string(*spoolId) + " is open"));
            // Parts go one after another: the page waits for each reply.
            if (found->second->busy)
                return answer->send(errorReply("request body " + std::to_string(*spoolId) + " is in use"));
            spool = found->second;
            spool->busy = true;
        }
        const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(webView_));
        auto work = std::make_unique<Work>(Work{.request = std::move(request),
                                                .userAgent = agent != nullptr ? agent : "",
                                                .reply = std::move(answer),
                                                .spool = std::move(spool),
                                                .spoolId = spoolId.value_or(0),
                                                .spools = spools_,
                                                .held = held_});
        const GObjectHandle<GTask> task(g_task_new(nullptr, nullptr, onAnswered, nullptr));
        g_task_set_task_data(task.get(), work.release(),
                             [](gpointer data) { std::unique_ptr<Work>(static_cast<Work*>(data)); });
        g_task_run_in_thread(task.get(), answerInThread);
    }

    std::string openBody() {
        auto created = BodySpool::create(g_get_tmp_dir());
        if (!created) return errorReply(created.reason());
        if (spools_->size() >= kMaxOpenBodies) {
            const auto idle =
                std::find_if(spools_->begin(), spools_->end(), [](const auto& entry) { return !entry.second->busy; });
            if (idle == spools_->end()) return errorReply("too many request bodies are being sent at once");
            spools_->erase(idle);
        }
        const std::uint64_t id = nextSpoolId_++;
        spools_->emplace(id, std::make_shared<Spool>(std::move(*created)));
        return bodyReply(id);
    }

    std::string dropBody(const std::uint64_t id) {
        const auto found = spools_->find(id);
        if (found == spools_->end()) return bodyReply(id);
        if (found->second->busy) {
            found->second->dropped = true;
        } else {
            spools_->erase(found);
        }
        return bodyReply(id);
    }

    WebKitWebView* webView_;
    // Only ever touched on the main thread.
    std::shared_ptr<SpoolMap> spools_ = std::make_shared<SpoolMap>();
    std::uint64_t nextSpoolId_ = 1;
    std::shared_ptr<HeldAnswers> held_;
};

void destroyBridge(gpointer bridge) { std::unique_ptr<ServerBridge>(static_cast<ServerBridge*>(bridge)); }

}  // namespace

void installServerBridge(WebKitWebView* webView) {
    auto bridge = std::make_unique<ServerBridge>(webView);
    g_object_set_data_full(G_OBJECT(webView), kBridgeKey, bridge.release(), destroyBridge);
}

Result<SpooledFile> takeSpooledBody(WebKitWebView* webView, const std::uint64_t id) {
    auto* bridge = static_cast<ServerBridge*>(g_object_get_data(G_OBJECT(webView), kBridgeKey));
    if (bridge == nullptr) return Failure{"this window keeps no request bodies"};
    return bridge->take(id);
}

}  // namespace stowbench
