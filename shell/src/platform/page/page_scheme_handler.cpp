#include "page_scheme_handler.hpp"

#include "gobject_handle.hpp"
#include "page_origin.hpp"
#include "page_protocol.hpp"

#include <libsoup/soup.h>

#include <string>

namespace stowbench {

namespace {

constexpr const char* kSourcesKey = "stowbench-page-sources";

// What the scheme serves from: the page's files and the held answers.
struct PageSources {
    const AssetTable* table;
    std::shared_ptr<HeldAnswers> held;
};

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesHandle = std::unique_ptr<GBytes, GBytesUnref>;

struct Answer {
    int status;
    std::string contentType;
    BytesHandle body;
    bool noStore = false;
    std::string allowOrigin = std::string(kPageOrigin);
};

void finish(WebKitURISchemeRequest* request, const Answer& answer) {
    // Streamed to the web process from the bytes as they are, never copied.
    const GObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(answer.body.get()));
    const GObjectHandle<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(answer.body.get()))));

    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    // WebKit takes the document's type from here, not from the header map:
    // without it the page is not parsed as HTML.
    webkit_uri_scheme_response_set_content_type(response.get(), answer.contentType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.contentType.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", answer.allowOrigin.c_str());
    if (answer.noStore) soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers

    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

BytesHandle bytesOf(std::string text) {
    auto owned = std::make_unique<std::string>(std::move(text));
    const char* const data = owned->data();
    const std::size_t size = owned->size();
    return BytesHandle(g_bytes_new_with_free_func(
        data, size, [](gpointer owner) { std::unique_ptr<std::string>(static_cast<std::string*>(owner)); },
        owned.release()));
}

// A held answer goes only to a view that shows the page, and only once.
Answer heldAnswer(WebKitURISchemeRequest* request, const char* url, HeldAnswers& held) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* viewUri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    if (viewUri == nullptr || !isOnPageOrigin(viewUri))
        return Answer{.status = 403,
                      .contentType = "text/plain",
                      .body = bytesOf("held answers are read only by the page"),
                      .noStore = true};
    auto body = held.take(url);
    if (!body)
        return Answer{.status = 404,
                      .contentType = "text/plain",
                      .body = bytesOf("no answer is held at this address: it was read already, or let go"),
                      .noStore = true};
    return Answer{
        .status = 200, .contentType = "text/plain; charset=utf-8", .body = bytesOf(std::move(*body)), .noStore = true};
}

// Answers from the URL alone. The request body is never read: on this
// WebKitGTK, asking for a body that holds a Blob brings the process down.
void answerPageRequest(WebKitURISchemeRequest* request, gpointer userData) {
    const auto& sources = *static_cast<const PageSources*>(userData);
    const char* url = webkit_uri_scheme_request_get_uri(request);
    if (isHeldAnswerUrl(url)) return finish(request, heldAnswer(request, url, *sources.held));
    PageResponse page = servePageRequest(*sources.table, url);
    finish(request, Answer{.status = page.status,
                           .contentType = std::move(page.contentType),
                           .body = bytesOf(std::move(page.body)),
                           .allowOrigin = std::move(page.accessControlAllowOrigin)});
}

}  // namespace

void registerPageScheme(WebKitWebContext* webContext, const char* scheme, const AssetTable& table) {
    auto sources = std::make_unique<PageSources>(PageSources{.table = &table, .held = std::make_shared<HeldAnswers>()});
    // Gone with the web context, whose scheme handler reads them.
    PageSources* const kept = sources.release();
    g_object_set_data_full(G_OBJECT(webContext), kSourcesKey, kept,
                           [](gpointer data) { std::unique_ptr<PageSources>(static_cast<PageSources*>(data)); });
    webkit_web_context_register_uri_scheme(webContext, scheme, answerPageRequest, kept, nullptr);
}

std::shared_ptr<HeldAnswers> heldAnswersOf(WebKitWebContext* webContext) {
    const auto* sources = static_cast<const PageSources*>(g_object_get_data(G_OBJECT(webContext), kSourcesKey));
    return sources != nullptr ? sources->held : nullptr;
}

}  // namespace stowbench
