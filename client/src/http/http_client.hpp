#pragma once
// A small HTTP client on libcurl, for the window's shell and the terminal
// command alike: one request at a time per HttpClient, bodies streamed both
// ways, certificates always checked (against the system's authorities, or
// those of HttpOptions::caFile).
//
//     HttpClient client;
//     HttpRequest request{.method = "GET", .url = base + "/packages?" + query};
//     request.bearerToken = token;                 // optional
//     HttpHandlers handlers;
//     handlers.onBody = [&](std::string_view bytes) { out.append(bytes); return true; };
//     const HttpOutcome outcome = client.perform(request, handlers);
//     if (!outcome.ok()) report(outcome.error);    // no answer at all
//     else if (outcome.status >= 300) ...           // an answer, maybe a failure status
//
// Without onBody the answer's body is collected in HttpOutcome::body (up to
// kCollectedBodyLimit bytes). Redirects are not followed: a streamed body
// cannot be sent twice, and a token must not follow an answer elsewhere.
// A token goes only over https:// or to a loopback host (checkTokenTransport).
// One HttpClient per thread; different clients may run in parallel.

#include "http_cancel.hpp"
#include "http_failure.hpp"
#include "result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

struct HttpHeader {
    std::string name;
    std::string value;
};

// Fills `buffer` with the next bytes of the request body and says how many;
// 0 ends the body. A failure ends the request, and its reason is the error.
using HttpBodyReader = std::function<Result<std::size_t>(std::span<char> buffer)>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers{};
    // Sent as "Authorization: Bearer ..." and never written anywhere else.
    std::optional<std::string> bearerToken{};
    // The body: `body` as it is, or, when `bodyReader` is set, what it gives
    // (with Content-Length when `bodyLength` is known, chunked otherwise).
    std::string body{};
    HttpBodyReader bodyReader{};
    std::optional<std::uint64_t> bodyLength{};
    // Give up when fewer than one byte moves in this long either way.
    int stallSeconds = 60;
    int connectSeconds = 30;
};

struct HttpResponseHead {
    int status = 0;
    std::vector<HttpHeader> headers;
    // The first field of that name (any letter case), if there is one.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

struct HttpProgress {
    std::uint64_t sent = 0;
    std::optional<std::uint64_t> sendTotal;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> receiveTotal;
};

struct HttpHandlers {
    // Once the final answer's status and fields are in, before its body;
    // false ends the request (an Aborted outcome).
    std::function<bool(const HttpResponseHead&)> onHead{};
    // Each piece of the body as it arrives; false ends the request.
    std::function<bool(std::string_view)> onBody{};
    // Now and then while bytes move; called on the requesting thread.
    std::function<void(const HttpProgress&)> onProgress{};
    // Set from any thread to end the request soon (a Cancelled outcome).
    const HttpCancel* cancel = nullptr;
};

struct HttpOutcome {
    HttpFailure failure = HttpFailure::None;
    // What went wrong, for a person; empty when failure is None.
    std::string error;
    // The final answer's head, when one arrived (also for some failures).
    HttpResponseHead head;
    // The collected body when no onBody handler was given.
    std::string body;

    [[nodiscard]] bool ok() const { return failure == HttpFailure::None; }
    [[nodiscard]] int status() const { return head.status; }
};

inline constexpr std::size_t kCollectedBodyLimit = 64 * 1024 * 1024;

struct HttpOptions {
    // A PEM file of the certificate authorities to trust in place of the
    // system's, for a server whose authority the system does not know (a
    // test's own); empty: the system's. Certificates are checked either way.
    std::filesystem::path caFile{};
};

class HttpClient {
public:
    explicit HttpClient(HttpOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Blocks until the answer is complete or the request failed. Connections
    // are kept for the next request to the same server.
    [[nodiscard]] HttpOutcome perform(const HttpRequest& request, const HttpHandlers& handlers = {});

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    HttpOptions options_;
};
}  // namespace stowbench
