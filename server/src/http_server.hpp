#pragma once

#include "http_service.hpp"

#include <memory>
#include <string>

namespace stowbench {

// The HTTP layer: reads requests off the network, hands them to the service
// and sends its answers.
class HttpServer {
public:
    explicit HttpServer(HttpService& service);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; returns the port (useful with port 0).
    // Throws std::runtime_error when the address cannot be bound.
    int bind(const std::string& host, int port);
    // Serves until stop(); false when serving failed.
    [[nodiscard]] bool run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace stowbench
