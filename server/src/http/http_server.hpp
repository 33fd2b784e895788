#pragma once

#include "http_service.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace stowbench {

// Time limits of a connection. A request head must arrive whole within
// `head`, however the bytes trickle; a body may pause for `bodyStall`
// between reads (a browser may pause while it reads a large file from
// disk); stopping waits `stopGrace` for work in progress.
struct ConnectionLimits {
    std::chrono::milliseconds head = std::chrono::seconds(10);
    std::chrono::milliseconds bodyStall = std::chrono::seconds(60);
    std::chrono::milliseconds answer = std::chrono::seconds(60);
    std::chrono::milliseconds stopGrace = std::chrono::seconds(3);
};

// The HTTP layer: one network thread waits on every connection at once and
// reads request heads and bodies; the service's work runs on a few worker
// threads. One request per connection.
class HttpServer {
public:
    HttpServer(HttpService& service, ConnectionLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; returns the port (useful with port 0).
    // Throws std::runtime_error when the address cannot be bound.
    int bind(const std::string& host, int port);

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
