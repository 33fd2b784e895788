#include "http_server.hpp"

#include "worker_pool.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace stowbench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Request line and header fields together; far above what browsers send.
constexpr std::uint32_t kHeadLimit = 64 * 1024;
constexpr std::size_t kChunkBytes = 256 * 1024;
// After an answer, what the client still sends is read and dropped for a
// moment before closing, so that closing with unread bytes does not reset
// the connection before the client has read the answer.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 4 << 20;

std::string text(beast::string_view view) { return std::string(view.data(), view.size()); }

HttpRequest toRequest(const http::request<http::buffer_body>& head) {
    HttpRequest request{text(head.method_string()), text(head.target()), {}};
    for (const auto& field : head) request.headers.emplace_back(text(field.name_string()), text(field.value()));
    return request;
}

// What the network loop and the connections share.
struct Context {
    HttpService& service;
    WorkerPool& workers;
    asio::io_context& loop;
    ConnectionLimits limits;
};

// One connection through its one request: the head (within the head
// deadline), the service's verdict on it, the body in chunks (each within
// the stall limit), the answer, and the lingering close. Work that may
// block runs on the workers; everything else on the network loop.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, Context& context) : stream_(std::move(socket)), context_(context) {}

    void start() {
        parser_.header_limit(kHeadLimit);
        // The service counts the body against its own limit. (Not boost::none:
        // Boost 1.74 compares a Content-Length with it as if it were 0.)
        parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
        stream_.expires_after(context_.limits.head);
        http::async_read_header(
            stream_, buffer_, parser_,
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->onHead(error); });
    }

private:
    // Runs `work` on a worker, then `then` with its result on the loop.
    template <typename Work, typename Then>
    void offload(Work work, Then then) {
        context_.workers.post([self = shared_from_this(), work, then]() mutable {
            auto result = work(*self);
            asio::post(self->context_.loop,
                       [self, then, result = std::move(result)]() mutable { then(*self, std::move(result)); });
        });
    }

    void onHead(beast::error_code error) {
        if (error) {
            // A head that breaks HTTP gets an answer; a client that was too
            // slow or went away is simply dropped.
            if (error.category() != http::make_error_code(http::error::header_limit).category() ||
                error == http::error::end_of_stream || error == http::error::partial_message) {
                return;
            }
            const bool tooLarge = error == http::error::header_limit;
            answer(context_.service.failure(HttpRequest{}, tooLarge ? 431 : 400,
                                            tooLarge
                                                ? "request head is too large"
                                                : "bad request: malformed request head (" + error.message() + ")"));
            return;
        }
        request_ = toRequest(parser_.get());
        offload([](Connection& self) { return std::make_shared<Exchange>(self.context_.service.begin(self.request_)); },
                [](Connection& self, std::shared_ptr<Exchange> exchange) { self.onExchange(std::move(*exchange)); });
    }

    void onExchange(Exchange exchange) {
        if (exchange.answer) {
            answer(std::move(*exchange.answer));
            return;
        }
        receiver_ = std::move(exchange.body);
        if (parser_.is_done()) {
            finishBody(true);
            return;
        }
        const auto expect = parser_.get()[http::field::expect];
        if (!beast::iequals(expect, "100-continue")) {
            readBody();
            return;
        }
        proceed_.emplace(http::status::continue_, 11);
        stream_.expires_after(context_.limits.answer);
        http::async_write(stream_, *proceed_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return;
            self->readBody();
        });
    }

    // Fills chunk_ from `filled_` on; the receiver gets whole chunks (or
    // the last bytes), since each hand-over to a worker costs a thread switch.
    void readBody() {
        chunk_.resize(kChunkBytes);
        // The parser reads into buffer_ first, as much as its free room; left
        // at the size of the head, that is 512 bytes a system call.
        buffer_.reserve(kChunkBytes);
        auto& body = parser_.get().body();
        body.data = chunk_.data() + filled_;
        body.size = chunk_.size() - filled_;
        stream_.expires_after(context_.limits.bodyStall);
        http::async_read_some(
            stream_, buffer_, parser_,
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->onBodyChunk(error); });
    }

    void onBodyChunk(beast::error_code error) {
        if (error == http::error::need_buffer) error = {};
        if (error) {
            // Broken off, stalled or malformed: the receiver discards it.
            finishBody(false);
            return;
        }
        filled_ = chunk_.size() - parser_.get().body().size;
        if (filled_ < chunk_.size() && !parser_.is_done()) {
            readBody();
            return;
        }
        const std::size_t got = std::exchange(filled_, 0);
        offload(
            [got](Connection& self) {
                return got == 0 || self.receiver_->receive({self.chunk_.data(), got});
            },
            [](Connection& self, bool wanted) {
                if (!wanted) {
                    self.finishBody(false);
                } else if (self.parser_.is_done()) {
                    self.finishBody(true);
                } else {
                    self.readBody();
                }
            });
    }

    void finishBody(bool complete) {
        offload(
            [complete](Connection& self) {
                HttpResponse response = self.receiver_->finish(complete);
                self.receiver_.reset();  // an unstored upload's files go here, off the loop
                return response;
            },
            [](Connection& self, HttpResponse response) { self.answer(std::move(response)); });
    }

    // The only way out of a connection: the answer, then the lingering close.
    void answer(HttpResponse response) {
        response_.result(static_cast<unsigned>(response.status));
        response_.version(11);
        for (const auto& [name, value] : response.headers) response_.set(name, value);
        response_.keep_alive(false);
        response_.body() = std::move(response.body);
        response_.prepare_payload();
        if (request_.method == "HEAD") response_.body().clear();
        stream_.expires_after(context_.limits.answer);
        http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (!error) self->linger();
        });
    }

    void linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kLinger);
        drainRest();
    }

    void drainRest() {
        stream_.async_read_some(asio::buffer(drain_),
                                [self = shared_from_this()](beast::error_code error, std::size_t got) {
                                    self->lingered_ += got;
                                    if (!error && self->lingered_ < kLingerBytes) self->drainRest();
                                });
    }

    beast::tcp_stream stream_;
    Context& context_;
    beast::flat_buffer buffer_;
    http::request_parser<http::buffer_body> parser_;
    HttpRequest request_;
    std::unique_ptr<BodyReceiver> receiver_;
    std::vector<char> chunk_;  // only once a body comes: slow heads cost little
    std::array<char, 4096> drain_{};
    std::optional<http::response<http::empty_body>> proceed_;
    http::response<http::string_body> response_;
    std::size_t filled_ = 0;
    std::size_t lingered_ = 0;
};

}  // namespace

struct HttpServer::Impl {
    Impl(HttpService& service, ConnectionLimits limits)
        : workers(std::max(4U, std::thread::hardware_concurrency())),
          context{service, workers, loop, limits},
          acceptor(loop),
          retry(loop) {}

    void accept() {
        acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
            if (!acceptor.is_open()) return;
            if (error) {
                // Out of descriptors, most likely: give the open connections a
                // moment to end instead of spinning.
                retry.expires_after(std::chrono::milliseconds(100));
                retry.async_wait([this](beast::error_code) { accept(); });
                return;
            }
            // Answers go out in one piece; waiting for the peer's ACK first
            // (Nagle) only adds its delayed-ACK time to every request.
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Connection>(std::move(socket), context)->start();
            accept();
        });
    }

    // Declared first so that it goes last: connections still queued on the
    // loop refer to the workers and the context.
    WorkerPool workers;
    asio::io_context loop{1};
    Context context;
    tcp::acceptor acceptor;
    asio::steady_timer retry;
};

HttpServer::HttpServer(HttpService& service, ConnectionLimits limits)
    : impl_(std::make_unique<Impl>(service, limits)) {}

HttpServer::~HttpServer() = default;

int HttpServer::bind(const std::string& host, int port) {
    const std::string where = host + ":" + (port == 0 ? std::string("any port") : std::to_string(port));
    beast::error_code error;
    tcp::resolver resolver(impl_->loop);
    const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, error);
    if (error || endpoints.empty()) throw std::runtime_error("cannot listen on " + where + ": no such address");
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    tcp::acceptor& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) throw std::runtime_error("cannot listen on " + where + " (" + error.message() + ")");
    return acceptor.local_endpoint().port();
}

HttpServer::Ending HttpServer::run() {
    impl_->accept();
    impl_->loop.run();
    // Connections waiting on the network are dropped with the loop; work
    // already on a worker gets the grace to finish.
    return impl_->workers.stopWithin(impl_->context.limits.stopGrace) ? Ending::Clean : Ending::WorkAbandoned;
}

void HttpServer::stop() { impl_->loop.stop(); }

}  // namespace stowbench
