#pragma once
// A raw client connection for what a well-behaved HTTP library will not
// send: heads and bodies cut anywhere, trickled or left silent.

#include "upload_form.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace stowbench::test {

// A raw connection for what a well-behaved client library will not send.
class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "connect failed";
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
    void endSending() { ::shutdown(fd_, SHUT_WR); }
    [[nodiscard]] int descriptor() const { return fd_; }
    // Whether the server has closed its side (without waiting).
    bool closedByServer() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char byte = 0;
        return ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
    }
    // What the server sends until `marker` arrives (never, when empty), it
    // closes, or `bound` passes.
    std::string receiveUntil(std::string_view marker, std::chrono::seconds bound) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while ((marker.empty() || text.find(marker) == std::string::npos) &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }
    // Everything the server sends until it closes (bounded generously).
    std::string receiveAll() { return receiveUntil({}, std::chrono::seconds(60)); }

private:
    int fd_;
};

inline std::string uploadHead(int port, std::size_t length, const std::string& extraHeaders = "") {
    return "POST /packages/upload HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nOrigin: " + kOrigin +
           "\r\nContent-Type: multipart/form-data; boundary=" + kBoundary + "\r\n" +
           (length == std::string::npos ? "" : "Content-Length: " + std::to_string(length) + "\r\n") + extraHeaders +
           "\r\n";
}

}  // namespace stowbench::test
