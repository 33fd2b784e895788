#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stowbench {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request head as the HTTP layer received it, whatever library read it.
struct HttpRequest {
    std::string method;
    std::string target;  // path and query as sent
    HeaderList headers;
    std::string peer;  // the client's address, empty when unknown

    [[nodiscard]] std::string_view path() const;
    // The text after '?', empty when there is none.
    [[nodiscard]] std::string_view query() const;
    // The first header of that name (any letter case).
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
    [[nodiscard]] std::string headerOr(std::string_view name, std::string_view fallback = {}) const;
    // Every header of that name, in order.
    [[nodiscard]] std::vector<std::string_view> allHeaders(std::string_view name) const;
};

// An answer's body too large to hold in memory, sent as it is read. The
// service sets Content-Length to length().
class BodySource {
public:
    virtual ~BodySource() = default;
    [[nodiscard]] virtual std::uint64_t length() const = 0;
    // A descriptor to send the body from directly (sendfile), the body being
    // length() bytes from `offset()` on; -1 when it comes through read().
    [[nodiscard]] virtual int descriptor() const { return -1; }
    [[nodiscard]] virtual std::uint64_t offset() const { return 0; }
    // The next bytes, at most `size`; runs on a worker and may block. Throws
    // when they cannot be had: the connection is then dropped, since the
    // status line went out long before.
    [[nodiscard]] virtual std::size_t read(char* data, std::size_t size) = 0;
};

struct HttpResponse {
    int status = 200;
    HeaderList headers;
    std::string body;
    // In place of `body` when set.
    std::shared_ptr<BodySource> source = nullptr;

    // Replaces a header of that name, or adds it.
    void setHeader(std::string_view name, std::string value);
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

// Takes a request body as it arrives, then gives the answer.
class BodyReceiver {
public:
    virtual ~BodyReceiver() = default;
    // The next bytes of the body; false when no more are wanted (the answer
    // is known; the HTTP layer leaves the rest unread).
    [[nodiscard]] virtual bool receive(std::string_view bytes) = 0;
    // The body is over: complete, or broken off when `complete` is false.
    // May take a while (disk syncs, the index); runs on a worker.
    [[nodiscard]] virtual HttpResponse finish(bool complete) = 0;

    // Long work (a sync) must hold no worker while it runs or waits: a
    // receiver that says so gets finishLater() in place of finish(), on the
    // network thread, and hands the answer to `reply` from whatever thread
    // has it. `reply` must be called exactly once.
    using Reply = std::function<void(HttpResponse)>;
    [[nodiscard]] virtual bool answersLater() const { return false; }
    virtual void finishLater(bool complete, Reply reply) { reply(finish(complete)); }
};

// What the service makes of a request head: an answer at once, or a
// receiver for the body that gives the answer afterwards.
struct Exchange {
    std::optional<HttpResponse> answer;
    std::unique_ptr<BodyReceiver> body;
};

}  // namespace stowbench
