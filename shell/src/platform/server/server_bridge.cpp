#include "server_bridge.hpp"

#include "gobject_handle.hpp"
#include "http_client.hpp"
#include "page_origin.hpp"
#include "pending_reply.hpp"
#include "request_token.hpp"
#include "server_bridge_contract.hpp"
#include "server_message.hpp"
#include "token_keyring.hpp"
#include "token_transport.hpp"
#include "upload_message.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace stowbench {

namespace {

constexpr const char* kBridgeKey = "stowbench-server-bridge";

// The keyring and the network both block: each message is answered from a
// worker thread, the reply handed back on the main thread.
struct Work {
    ServerBridgeRequest request;
    std::string userAgent;
    std::unique_ptr<PendingReply> reply;
    std::string json{};
};

std::string answerRequest(const ServerRequest& request, const std::string& userAgent) {
    const auto token = tokenToSend(request.server);
    if (!token) return errorReply(token.reason());
    HttpRequest http{.method = request.method, .url = request.server + request.path};
    // What the web view's own request would carry that matters to a server.
    http.headers = {{"Origin", std::string(kPageOrigin)}, {"Accept", "*/*"}, {"User-Agent", userAgent}};
    http.bearerToken = *token;
    // Like the page's own requests: no stall limit of ours on a slow answer.
    http.stallSeconds = 0;
    HttpClient client;
    const HttpOutcome outcome = client.perform(http);
    if (!outcome.ok()) {
        return errorReply(outcome.error,
                          outcome.failure == HttpFailure::Unreachable ? ErrorCause::Unreachable : ErrorCause::Other);
    }
    const auto allowOrigin = outcome.head.header("Access-Control-Allow-Origin");
    const auto allowed = allowOrigin ? std::optional<std::string_view>(*allowOrigin) : std::nullopt;
    if (!corsAllowsOrigin(allowed, kPageOrigin)) return errorReply(corsRefusalReason(allowed, kPageOrigin));
    return responseReply(outcome.status(), responseBodyText(outcome.body));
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
            if constexpr (std::is_same_v<Request, ServerRequest>) return answerRequest(request, work.userAgent);
            if constexpr (std::is_same_v<Request, TokenStatus>) return answerTokenStatus(request);
            if constexpr (std::is_same_v<Request, SaveToken>) return answerSaveToken(request);
            if constexpr (std::is_same_v<Request, ForgetToken>) return answerForgetToken(request);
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
    const std::unique_ptr<PendingReply> reply = std::move(work.reply);
    reply->send(work.json);
}

class ServerBridge {
public:
    explicit ServerBridge(WebKitWebView* webView) : webView_(webView) {
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webView);
        const std::string handler(serverbridge::kHandlerName);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
        g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(onMessage),
                         this);
    }

    ServerBridge(const ServerBridge&) = delete;
    ServerBridge& operator=(const ServerBridge&) = delete;

private:
    static gboolean onMessage(WebKitUserContentManager* /*content*/, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer self) {
        static_cast<ServerBridge*>(self)->handle(value, reply);
        return TRUE;
    }

    void handle(JSCValue* value, WebKitScriptMessageReply* reply) const {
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
        const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(webView_));
        auto work = std::make_unique<Work>(Work{.request = std::move(std::get<ServerBridgeRequest>(parsed)),
                                                .userAgent = agent != nullptr ? agent : "",
                                                .reply = std::move(answer)});
        const GObjectHandle<GTask> task(g_task_new(nullptr, nullptr, onAnswered, nullptr));
        g_task_set_task_data(task.get(), work.release(),
                             [](gpointer data) { std::unique_ptr<Work>(static_cast<Work*>(data)); });
        g_task_run_in_thread(task.get(), answerInThread);
    }

    WebKitWebView* webView_;
};

void destroyBridge(gpointer bridge) { std::unique_ptr<ServerBridge>(static_cast<ServerBridge*>(bridge)); }

}  // namespace

void installServerBridge(WebKitWebView* webView) {
    auto bridge = std::make_unique<ServerBridge>(webView);
    g_object_set_data_full(G_OBJECT(webView), kBridgeKey, bridge.release(), destroyBridge);
}

}  // namespace stowbench
