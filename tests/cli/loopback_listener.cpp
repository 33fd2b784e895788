/*
 * Gives tests a scripted TCP peer on the loopback address. The listener's thread accepts one
 * connection, runs the handler to its end, closes the descriptor and only then takes the next, so
 * handlers never overlap. A handler can answer by itself with readRequest and writeAll, or pass
 * its descriptor to proxyConnection, which chooses a fault by the connection's index. Handlers
 * leave the client descriptor open, because the listener closes it.
 */
#include "loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace stowbench::test {

LoopbackListener::LoopbackListener(std::function<void(int, int)> handle) : handle_(std::move(handle)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    // The address was bound with port 0, which lets the kernel pick a free port; getsockname is
    // how that port becomes known.
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        while (!stopping_.load()) {
            pollfd waiting{listenFd_, POLLIN, 0};
            // The wait ends after 50 ms even without a client, so that a change of stopping_ is
            // noticed; a blocking accept would hold up the destructor.
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // fetch_add returns the count before the increment, so the first connection gets index
            // 0 while connections() already reports 1.
            const int index = connections_.fetch_add(1);
            handle_(fd, index);
            ::close(fd);
        }
    });
}

LoopbackListener::~LoopbackListener() {
    // The order matters: the thread still uses listenFd_ until join returns, so the socket is
    // closed last. A handler that is still running is waited for.
    stopping_.store(true);
    thread_.join();
    ::close(listenFd_);
}

std::string readRequest(const int fd) {
    std::string text;
    char buffer[65536];
    // npos stands for a length not yet known, which keeps the loop reading until the blank line
    // has arrived.
    std::size_t wanted = std::string::npos;
    while (text.size() < wanted) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) <= 0) break;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        const std::size_t end = text.find("\r\n\r\n");
        if (end != std::string::npos && wanted == std::string::npos) {
            // The total is the head plus the announced body: a head of 100 bytes, blank line
            // included, with Content-Length: 5 makes 105. The 15 skips the header's name and
            // colon. A timeout or a close before that returns what has come so far.
            wanted = end + 4;
            for (const char* name : {"Content-Length:", "content-length:"}) {
                const std::size_t at = text.find(name);
                if (at != std::string::npos && at < end) wanted += std::strtoull(text.c_str() + at + 15, nullptr, 10);
            }
        }
    }
    return text;
}

void writeAll(const int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return;
        done += static_cast<std::size_t>(sent);
    }
}

int connectLoopback(const int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void proxyConnection(const int client, const int index, const int upstream, const FaultPlan& plan) {
    if (index < plan.dropFirst) return;
    // With dropFirst 2 and unavailableFirst 1, connections 0 and 1 are dropped, 2 gets the 503 and
    // 3 is the first one forwarded.
    if (index < plan.dropFirst + plan.unavailableFirst) {
        // The request is read first because closing a socket with unread input can reset the
        // connection and lose the answer.
        static_cast<void>(readRequest(client));
        writeAll(client,
                 "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 0\r\nContent-Type: application/json\r\n"
                 "Content-Length: 37\r\nConnection: close\r\n\r\n{\"error\": \"the store is unavailable\"}");
        return;
    }
    const int server = connectLoopback(upstream);
    if (server < 0) return;
    std::size_t answered = 0;
    std::vector<char> buffer(1 << 16);
    bool clientOpen = true;
    for (;;) {
        pollfd ends[2] = {{client, static_cast<short>(clientOpen ? POLLIN : 0), 0}, {server, POLLIN, 0}};
        if (::poll(ends, 2, 30000) <= 0) break;
        if (ends[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                // The client has finished sending, but its answer may still be on the way, so only
                // the sending half towards the server is shut.
                clientOpen = false;
                ::shutdown(server, SHUT_WR);
            } else {
                std::string bytes(buffer.data(), static_cast<std::size_t>(got));
                // The server answers only to the Host it listens as.
                const std::string mine = "127.0.0.1:" + std::to_string(plan.ownPort) + "\r\n";
                // The trailing line end in the search text keeps port 4000 from matching inside
                // 40001.
                if (const std::size_t at = bytes.find(mine); plan.ownPort != 0 && at != std::string::npos) {
                    bytes.replace(at, mine.size(), "127.0.0.1:" + std::to_string(upstream) + "\r\n");
                }
                writeAll(server, bytes);
            }
        }
        if (ends[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            std::size_t room = buffer.size();
            // The count covers the answer's head as well as its body. With cutAfter 1000 and 900
            // bytes passed on, at most 100 more are read, so the subtraction cannot go below zero;
            // at zero the loop ends and the client sees the connection close.
            if (index == plan.cutIndex) room = std::min(room, plan.cutAfter - answered);
            if (room == 0) break;
            const ssize_t got = ::recv(server, buffer.data(), room, 0);
            if (got <= 0) break;
            writeAll(client, std::string(buffer.data(), static_cast<std::size_t>(got)));
            answered += static_cast<std::size_t>(got);
        }
    }
    ::close(server);
}

}  // namespace stowbench::test
