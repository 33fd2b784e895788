#pragma once
// A listening socket on 127.0.0.1 whose connections a test handles itself,
// one at a time on a thread of its own: a server that answers as the test
// scripts it, or a proxy that breaks connections on purpose.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace stowbench::test {

class LoopbackListener {
public:
    // `handle` gets each accepted connection and the number of connections
    // before it; the descriptor is closed when it returns.
    explicit LoopbackListener(std::function<void(int fd, int index)> handle);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] int connections() const { return connections_.load(); }

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    std::function<void(int, int)> handle_;
    std::thread thread_;
};

// Reads a request head (through the blank line) and as much of its body as
// Content-Length announces; what arrived, whole.
[[nodiscard]] std::string readRequest(int fd);

// Writes all of `bytes`, ignoring a peer that has gone.
void writeAll(int fd, const std::string& bytes);

// Connects to 127.0.0.1:port; -1 when refused.
[[nodiscard]] int connectLoopback(int port);

// A proxy to 127.0.0.1:upstream that passes each connection on whole,
// except that it closes the first `dropFirst` unanswered, answers the next
// `unavailableFirst` with 503, and cuts the
// answer to connection number `cutIndex` after `cutAfter` bytes.
struct FaultPlan {
    int dropFirst = 0;
    int unavailableFirst = 0;  // after the drops, so many answered 503
    int cutIndex = -1;
    std::size_t cutAfter = 0;
    int ownPort = 0;  // the proxy's port, in Host, replaced by upstream's
};
void proxyConnection(int client, int index, int upstream, const FaultPlan& plan);

}  // namespace stowbench::test
