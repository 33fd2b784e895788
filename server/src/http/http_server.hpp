#pragma once

#include "request_handler.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace stowbench {

// Limits of a connection and of all of them together. A request head must
// arrive whole within `head`, however the bytes trickle. A body must bring
// at least `minBodyBytes` within every `bodyWindow` (a browser may pause
// while it reads a large file from disk, so the window is long; a trickle
// of a byte now and then is dropped all the same). Stopping waits
// `stopGrace` for work in progress.
//
// At most `maxConnections` are open; past that every request gets 503 with
// Retry-After. The last `quickReserve` of them serve only requests without
// a body (lists, filters), so that those still get through when uploads
// take the rest; and at most `maxBodies` uploads and syncs run at once,
// which bounds the memory they hold.
struct ConnectionLimits {
    std::chrono::milliseconds head = std::chrono::seconds(10);
    std::chrono::milliseconds bodyWindow = std::chrono::seconds(60);
    std::size_t minBodyBytes = 64 * 1024;
    std::chrono::milliseconds answer = std::chrono::seconds(60);
    std::chrono::milliseconds stopGrace = std::chrono::seconds(3);
    std::size_t maxConnections = 1024;
    std::size_t quickReserve = 128;
    std::size_t maxBodies = 256;
};

// The connection budget for a process that may open `descriptors` files:
// each connection may hold two (its socket, and the file or object store
// connection of an upload), and some stay for the index and the store.
[[nodiscard]] ConnectionLimits limitsForDescriptors(std::size_t descriptors);

// The HTTP layer: one network thread waits on every connection at once,
// reads request heads and serves the requests without a body; a connection
// whose request carries one moves to a second network thread for its body
// and answer (over TLS it stays on the first). The handler's work runs on a
// few worker threads, and that of requests without a body on two of their
// own, so a list is answered however many uploads arrive or wait on the
// disk. One request per connection.
class HttpServer {
public:
    HttpServer(RequestHandler& handler, ConnectionLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; returns the port (useful with port 0).
    // Throws std::runtime_error when the address cannot be bound.
    int bind(const std::string& host, int port);

    // Speak HTTPS (TLS 1.2 and later, no renegotiation) with the PEM
    // certificate chain and key of these files; before run(). Throws
    // std::runtime_error naming the file that cannot be used.
    void useTls(const std::filesystem::path& certificate, const std::filesystem::path& key);

    enum class Ending { Clean, WorkAbandoned };
    // Serves until stop(). WorkAbandoned: some request's work still ran
    // when the grace ran out; the caller must end the process without
    // tearing down what that work uses.
    [[nodiscard]] Ending run();
    // Safe from any thread, also before run().
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace stowbench
