#include "page_scheme_handler.hpp"

#include "gobject_handle.hpp"
#include "page_protocol.hpp"

#include <libsoup/soup.h>

namespace stowbench {

namespace {

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

// Answers from the URL alone. The request body is never read: on this
// WebKitGTK, asking for a body that holds a Blob brings the process down.
void answerPageRequest(WebKitURISchemeRequest* request, gpointer userData) {
    const auto& table = *static_cast<const AssetTable*>(userData);
    const PageResponse page = servePageRequest(table, webkit_uri_scheme_request_get_uri(request));

    const std::unique_ptr<GBytes, GBytesUnref> body(g_bytes_new(page.body.data(), page.body.size()));
    const GObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
    const GObjectHandle<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(page.body.size())));

    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(page.status), nullptr);
    // WebKit takes the document's type from here, not from the header map:
    // without it the page is not parsed as HTML.
    webkit_uri_scheme_response_set_content_type(response.get(), page.contentType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", page.contentType.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", page.accessControlAllowOrigin.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers

    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void registerPageScheme(WebKitWebContext* webContext, const char* scheme, const AssetTable& table) {
    webkit_web_context_register_uri_scheme(webContext, scheme, answerPageRequest, const_cast<AssetTable*>(&table),
                                           nullptr);
}

}  // namespace stowbench
