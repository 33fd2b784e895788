#include "http_server.hpp"

#include "memory_release.hpp"
#include "request_framing.hpp"
#include "result.hpp"
#include "worker_pool.hpp"

#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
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
// The most a connection holds of what it has read and not yet parsed: a
// head, a chunk line or a trailer section that outgrows it is refused, so
// no such line can take memory without bound.
constexpr std::size_t kReadBufferLimit = kHeadLimit;
constexpr std::size_t kChunkBytes = 256 * 1024;
// After an answer, what the client still sends is read and dropped for a
// moment before closing, so that closing with unread bytes does not reset
// the connection before the client has read the answer.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 4 << 20;
// Connections past the budget that still get their 503; beyond these, a new
// connection is closed unanswered.
constexpr std::size_t kOverBudgetAnswers = 64;
// Descriptors kept for the index, the store and the listening socket.
constexpr std::size_t kKeptDescriptors = 64;
constexpr std::size_t kMostConnections = 16384;
// Threads that serve only requests without a body (lists, filters,
// preflights), so that uploads writing to a slow disk never queue them.
constexpr std::size_t kQuickWorkers = 2;
// Uploads yield the cores to the thread that reads heads and the quick workers:
// under a burst of uploads, a list otherwise waits for its share of a core.
constexpr int kBodyWorkerNiceness = 10;
// The most connections taken from the backlog at one turn of the loop.
constexpr std::size_t kAcceptBatch = 256;
// How often freed memory is handed back after connections ended.
constexpr auto kMemoryReleaseInterval = std::chrono::seconds(2);
constexpr const char* kRetryAfterSeconds = "5";

std::string text(beast::string_view view) { return std::string(view.data(), view.size()); }

HttpRequest toRequest(const http::request<http::buffer_body>& head, std::string peer) {
    HttpRequest request{text(head.method_string()), text(head.target()), {}, std::move(peer)};
    const std::optional<AbsoluteTarget> absolute = splitAbsoluteTarget(request.target);
    if (absolute) {
        // The target's authority stands for Host, whatever Host says.
        request.target = absolute->target;
        request.headers.emplace_back("Host", absolute->authority);
    }
    for (const auto& field : head) {
        if (absolute && field.name() == http::field::host) continue;
        request.headers.emplace_back(text(field.name_string()), text(field.value()));
    }
    return request;
}

std::optional<FramingFault> framingFault(const http::request<http::buffer_body>& head) {
    std::vector<std::string_view> codings;
    std::size_t hosts = 0;
    for (const auto& field : head) {
        if (field.name() == http::field::transfer_encoding)
            codings.emplace_back(field.value().data(), field.value().size());
        if (field.name() == http::field::host) ++hosts;
    }
    return checkFraming(codings, hosts);
}

std::string_view pendingBytes(const beast::flat_buffer& buffer) {
    return {static_cast<const char*>(buffer.data().data()), buffer.data().size()};
}

// What the network loop and the connections share.
struct Context {
    RequestHandler& handler;
    WorkerPool& workers;       // uploads and syncs
    WorkerPool& quickWorkers;  // requests without a body
    asio::io_context& loop;
    asio::io_context& bodyLoop;  // connections whose request carries a body
    ConnectionLimits limits;
    asio::ssl::context* tls = nullptr;    // HTTPS when set
    std::atomic<std::size_t> open = 0;    // connections
    std::atomic<std::size_t> bodies = 0;  // of those, uploads and syncs
    std::atomic<std::size_t> closed = 0;  // since memory was last released
};

// Holds one place in a count for as long as it lives.
class CountedPlace {
public:
    explicit CountedPlace(std::atomic<std::size_t>& count) : count_(&count) { ++*count_; }
    ~CountedPlace() {
        if (count_) --*count_;
    }
    CountedPlace(const CountedPlace&) = delete;
    CountedPlace& operator=(const CountedPlace&) = delete;

private:
    std::atomic<std::size_t>* count_;
};

bool carriesBody(const HttpRequest& request) {
    return request.method != "GET" && request.method != "HEAD" && request.method != "OPTIONS";
}

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// One connection through its one request: the head (within the head
// deadline, which with TLS covers the handshake too), the handler's verdict
// on it, the body in chunks (each within the stall limit), the answer, and
// the lingering close. Work that may block runs on the workers; everything
// else on a network loop, the TLS handshake included. A plain connection
// whose request carries a body moves from the loop that reads heads to the
// body loop once its head is read, so that the bytes of hundreds of uploads
// (and the refused ones still sent) never delay a list's head or answer.
template <typename Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

public:
    Connection(tcp::socket socket, Context& context) : context_(context), place_(context.open) {
        if constexpr (kTls) {
            stream_.emplace(std::move(socket), *context.tls);
        } else {
            stream_.emplace(std::move(socket));
        }
    }
    ~Connection() { ++context_.closed; }

    void start() {
        parser_.header_limit(kHeadLimit);
        // The handler counts the body against its own limit. (Not boost::none:
        // Boost 1.74 compares a Content-Length with it as if it were 0.)
        parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
        transport().expires_after(context_.limits.head);
        if constexpr (kTls) {
            // A client that stalls mid-handshake runs into the head deadline
            // like one that stalls mid-head, and holds no worker meanwhile.
            stream().async_handshake(asio::ssl::stream_base::server,
                                     [self = this->shared_from_this()](beast::error_code error) {
                                         if (!error) self->readHead();
                                     });
        } else {
            readHead();
        }
    }

private:
    // The TCP connection below any TLS.
    beast::tcp_stream& transport() { return beast::get_lowest_layer(stream()); }
    Stream& stream() { return *stream_; }
    // Where this connection's completions run: the loop it is on.
    [[nodiscard]] auto executor() { return transport().get_executor(); }

    std::shared_ptr<Connection> shared_from_this() {
        return std::enable_shared_from_this<Connection>::shared_from_this();
    }

    void readHead() {
        http::async_read_header(
            stream(), buffer_, parser_,
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->onHead(error); });
    }

    // Runs `work` on a worker, then `then` with its result on the loop. A
    // request with a body holds a place among the bodies from admit() on.
    template <typename Work, typename Then>
    void offload(Work work, Then then) {
        offloadTo(bodyPlace_ ? context_.workers : context_.quickWorkers, std::move(work), std::move(then));
    }

    template <typename Work, typename Then>
    void offloadTo(WorkerPool& workers, Work work, Then then) {
        workers.post([self = shared_from_this(), work, then]() mutable {
            auto result = work(*self);
            const auto executor = self->executor();
            asio::post(executor,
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
            const bool tooLarge = error == http::error::header_limit || error == http::error::buffer_overflow;
            // The page sees the reason only with its CORS header: the Origin
            // comes from the fields parsed so far or from the raw bytes left.
            HttpRequest unread;
            const auto parsed = parser_.get().find(http::field::origin);
            if (parsed != parser_.get().end()) {
                unread.headers.emplace_back("Origin", text(parsed->value()));
            } else if (auto origin = rawFieldValue(pendingBytes(buffer_), "Origin")) {
                unread.headers.emplace_back("Origin", std::move(*origin));
            }
            answer(context_.handler.failure(unread, tooLarge ? 431 : 400,
                                            tooLarge
                                                ? "request head is too large"
                                                : "bad request: malformed request head (" + error.message() + ")"));
            return;
        }
        beast::error_code unknown;
        const tcp::endpoint peer = transport().socket().remote_endpoint(unknown);
        request_ = toRequest(parser_.get(), unknown ? std::string() : peer.address().to_string());
        if (carriesBody(request_)) {
            switch (moveTo(context_.bodyLoop)) {
                case Move::Moved:
                    asio::post(executor(), [self = shared_from_this()] { self->serve(); });
                    return;
                case Move::Lost:
                    return;
                case Move::Stayed:
                    break;
            }
        }
        serve();
    }

    enum class Move { Moved, Stayed, Lost };
    // Hands the socket to `loop`: what follows runs there. Not with TLS,
    // whose session is tied to the loop it began on.
    Move moveTo(asio::io_context& loop) {
        if constexpr (kTls) {
            (void)loop;
            return Move::Stayed;
        } else {
            tcp::socket& socket = transport().socket();
            beast::error_code error;
            const tcp::endpoint local = socket.local_endpoint(error);
            if (error) return Move::Stayed;
            const tcp::socket::native_handle_type native = socket.release(error);
            if (error) return Move::Stayed;
            tcp::socket moved(loop);
            moved.assign(local.protocol(), native, error);
            if (error) {
                ::close(native);
                std::cerr << "stowbench-server: " << request_.method << " " << request_.target
                          << ": cannot hand the connection to the body loop (" << error.message()
                          << "); connection dropped\n";
                return Move::Lost;
            }
            stream_.emplace(std::move(moved));
            return Move::Moved;
        }
    }

    void serve() {
        if (const std::optional<FramingFault> fault = framingFault(parser_.get())) {
            answer(context_.handler.failure(request_, fault->status, fault->reason));
            return;
        }
        if (const std::optional<std::string> busy = admit()) {
            HttpResponse refusal = context_.handler.failure(request_, 503, *busy);
            refusal.setHeader("Retry-After", kRetryAfterSeconds);
            answer(std::move(refusal));
            return;
        }
        offload([](Connection& self) { return std::make_shared<Exchange>(self.context_.handler.begin(self.request_)); },
                [](Connection& self, std::shared_ptr<Exchange> exchange) { self.onExchange(std::move(*exchange)); });
    }

    // Why this request cannot be served now, by the connection budget.
    std::optional<std::string> admit() {
        const ConnectionLimits& limits = context_.limits;
        const std::string later = std::string("; try again in ") + kRetryAfterSeconds + " seconds";
        if (context_.open > limits.maxConnections) {
            return "the server is busy: " + std::to_string(limits.maxConnections) + " connections are open" + later;
        }
        if (!carriesBody(request_)) return std::nullopt;
        if (context_.open > limits.maxConnections - std::min(limits.quickReserve, limits.maxConnections)) {
            return "the server is busy: its remaining connections are kept for lists" + later;
        }
        bodyPlace_.emplace(context_.bodies);
        if (context_.bodies > limits.maxBodies) {
            bodyPlace_.reset();
            return "the server is busy: " + std::to_string(limits.maxBodies) + " uploads and syncs are in progress" +
                   later;
        }
        return std::nullopt;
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
        // HTTP/1.0 knows no interim answers: such a client sends at once.
        if (!beast::iequals(expect, "100-continue") || parser_.get().version() < 11) {
            readBody();
            return;
        }
        proceed_.emplace(http::status::continue_, 11);
        transport().expires_after(context_.limits.answer);
        http::async_write(stream(), *proceed_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return;
            self->readBody();
        });
    }

    // Fills chunk_ from `filled_` on; the receiver gets whole chunks (or
    // the last bytes), since each hand-over to a worker costs a thread switch.
    void readBody() {
        // Not zeroed: every byte is written before it is read, and zeroing a
        // quarter of a megabyte for each of hundreds of uploads arriving at
        // once kept the network thread from its other connections.
        if (!chunk_) chunk_ = std::make_unique_for_overwrite<char[]>(kChunkBytes);
        // The parser reads into buffer_ first, as much as its free room; left
        // at the size of the head, that is 512 bytes a system call.
        buffer_.reserve(kReadBufferLimit);
        auto& body = parser_.get().body();
        body.data = chunk_.get() + filled_;
        body.size = kChunkBytes - filled_;
        if (!windowEnd_) windowEnd_ = std::chrono::steady_clock::now() + context_.limits.bodyWindow;
        // Not from each read: a byte now and then must not keep a body alive.
        transport().expires_at(*windowEnd_);
        http::async_read_some(stream(), buffer_, parser_,
                              [self = shared_from_this()](beast::error_code error, std::size_t got) {
                                  self->countBodyBytes(got);
                                  self->onBodyChunk(error);
                              });
    }

    // A window that brought its minimum makes way for the next.
    void countBodyBytes(std::size_t got) {
        windowBytes_ += got;
        if (windowBytes_ < context_.limits.minBodyBytes) return;
        windowBytes_ = 0;
        windowEnd_ = std::chrono::steady_clock::now() + context_.limits.bodyWindow;
    }

    void onBodyChunk(beast::error_code error) {
        if (error == http::error::need_buffer) error = {};
        if (error == http::error::buffer_overflow) {
            // A chunk line or trailer section longer than the whole buffer.
            const bool trailers = classifyPendingChunkBytes(pendingBytes(buffer_)) == PendingChunkPart::Trailers;
            const std::string limit = std::to_string(kReadBufferLimit / 1024) + " KiB";
            finishBody(false, context_.handler.failure(request_, trailers ? 431 : 400,
                                                       trailers ? "the trailer section is longer than " + limit
                                                                : "bad request: a chunk line is longer than " + limit));
            return;
        }
        if (error) {
            // Broken off, stalled or malformed: the receiver discards it.
            finishBody(false);
            return;
        }
        filled_ = kChunkBytes - parser_.get().body().size;
        if (filled_ < kChunkBytes && !parser_.is_done()) {
            readBody();
            return;
        }
        const std::size_t got = std::exchange(filled_, 0);
        offload(
            [got](Connection& self) {
                return got == 0 || self.receiver_->receive({self.chunk_.get(), got});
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

    // `instead`: the HTTP layer's own answer, for a body it refused.
    void finishBody(bool complete, std::optional<HttpResponse> instead = std::nullopt) {
        if (!instead && receiver_->answersLater()) {
            receiver_->finishLater(complete, [self = shared_from_this()](HttpResponse response) {
                const auto executor = self->executor();
                asio::post(executor, [self, response = std::move(response)]() mutable {
                    self->receiver_.reset();
                    self->answer(std::move(response));
                });
            });
            return;
        }
        offload(
            [complete, instead = std::move(instead)](Connection& self) {
                HttpResponse response = self.receiver_->finish(complete);
                self.receiver_.reset();  // an unstored upload's files go here, off the loop
                return instead ? *instead : response;
            },
            [](Connection& self, HttpResponse response) { self.answer(std::move(response)); });
    }

    // The only way out of a connection: the answer, then the lingering close.
    void answer(HttpResponse response) {
        bodyPlace_.reset();
        if (response.source && request_.method != "HEAD") {
            streamAnswer(std::move(response));
            return;
        }
        // Nothing more is read into these: a connection that lingers, or
        // one of many refused at once, holds no buffer meanwhile.
        chunk_.reset();
        buffer_.clear();
        buffer_.shrink_to_fit();
        response_.result(static_cast<unsigned>(response.status));
        response_.version(11);
        for (const auto& [name, value] : response.headers) response_.set(name, value);
        response_.keep_alive(false);
        response_.body() = std::move(response.body);
        if (response.source) {
            response_.content_length(response.source->length());
        } else {
            response_.prepare_payload();
        }
        if (request_.method == "HEAD") response_.body().clear();
        transport().expires_after(context_.limits.answer);
        http::async_write(stream(), response_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (!error) self->linger();
        });
    }

    // A body sent as it is read: the head, then the bytes straight from a
    // file with sendfile, or read on a worker a chunk at a time, so memory
    // stays flat whatever the size. A client that takes less than the
    // body's minimum within a window is dropped, as one that sends too
    // slowly is.
    void streamAnswer(HttpResponse response) {
        source_ = std::move(response.source);
        streamHead_.emplace(static_cast<http::status>(response.status), 11);
        for (const auto& [name, value] : response.headers) streamHead_->set(name, value);
        streamHead_->keep_alive(false);
        streamHead_->content_length(source_->length());
        headSerializer_.emplace(*streamHead_);
        transport().expires_after(context_.limits.answer);
        http::async_write_header(
            stream(), *headSerializer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
                if (error) return;
                self->transport().expires_never();
                self->left_ = self->source_->length();
                self->sendOffset_ = self->source_->offset();
                self->windowEnd_ = std::chrono::steady_clock::now() + self->context_.limits.bodyWindow;
                self->windowBytes_ = 0;
                self->watchSending();
                self->sendMore();
            });
    }

    void watchSending() {
        if (!sendWatch_) sendWatch_.emplace(executor());
        sendWatch_->expires_at(*windowEnd_);
        sendWatch_->async_wait([self = shared_from_this()](beast::error_code error) {
            if (error || self->left_ == 0) return;
            if (std::chrono::steady_clock::now() < *self->windowEnd_) {
                self->watchSending();
                return;
            }
            beast::error_code ignored;
            self->transport().socket().close(ignored);
        });
    }

    void stopSendWatch() {
        if (sendWatch_) sendWatch_->cancel();
    }

    void sent(std::size_t bytes) {
        left_ -= bytes;
        countBodyBytes(bytes);
        if (left_ == 0) {
            stopSendWatch();
            linger();
        }
    }

    void dropStream(const std::string& why) {
        std::cerr << "stowbench-server: " << request_.method << " " << request_.target << ": " << why
                  << "; connection dropped\n";
        left_ = 0;
        stopSendWatch();
        beast::error_code ignored;
        transport().socket().close(ignored);
    }

    void sendMore() {
        if (!transport().socket().is_open()) return;
        // sendfile would bypass the encryption.
        if (!kTls && source_->descriptor() >= 0) {
            sendFromFile();
        } else {
            readChunk();
        }
    }

    void sendFromFile() {
        tcp::socket& socket = transport().socket();
        beast::error_code error;
        socket.native_non_blocking(true, error);
        if (error) return dropStream("cannot send: " + error.message());
        // A turn of the loop sends a few chunks at most, so one fast client
        // does not keep the others waiting.
        for (int turn = 0; turn < 4 && left_ > 0; ++turn) {
            off_t offset = static_cast<off_t>(sendOffset_);
            const ssize_t n = ::sendfile(socket.native_handle(), source_->descriptor(), &offset,
                                         static_cast<std::size_t>(std::min<std::uint64_t>(left_, kChunkBytes)));
            if (n > 0) {
                sendOffset_ = static_cast<std::uint64_t>(offset);
                sent(static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) return dropStream("the file ended before its length");
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                socket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code waited) {
                    if (!waited) self->sendMore();
                });
                return;
            }
            if (errno != EPIPE && errno != ECONNRESET) {
                return dropStream(std::string("cannot send the file: ") + std::strerror(errno));
            }
            left_ = 0;  // the client went away
            stopSendWatch();
            return;
        }
        if (left_ > 0) asio::post(executor(), [self = shared_from_this()] { self->sendMore(); });
    }

    void readChunk() {
        if (!chunk_) chunk_ = std::make_unique_for_overwrite<char[]>(kChunkBytes);
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kChunkBytes));
        // Reading from an object store takes a while: never on the workers
        // kept for quick requests.
        offloadTo(
            context_.workers,
            [wanted](Connection& self) -> Result<std::size_t> {
                try {
                    const std::size_t got = self.source_->read(self.chunk_.get(), wanted);
                    if (got == 0) return Failure{"the file ended before its length"};
                    return got;
                } catch (const std::exception& e) {
                    return Failure{std::string("cannot read the file: ") + e.what()};
                }
            },
            [](Connection& self, Result<std::size_t> got) {
                if (!got) return self.dropStream(got.reason());
                asio::async_write(self.stream(), asio::buffer(self.chunk_.get(), *got),
                                  [self = self.shared_from_this()](beast::error_code error, std::size_t written) {
                                      if (error) return;
                                      self->sent(written);
                                      if (self->left_ > 0) self->sendMore();
                                  });
            });
    }

    void linger() {
        beast::error_code ignored;
        transport().socket().shutdown(tcp::socket::shutdown_send, ignored);
        lingerEnd_.emplace(executor(), kLinger);
        lingerEnd_->async_wait([self = shared_from_this()](beast::error_code error) {
            if (error) return;
            beast::error_code closing;
            self->transport().socket().close(closing);
        });
        drainRest();
    }

    // The bytes are dropped by the kernel without being copied out
    // (MSG_TRUNC on a TCP socket): a refused upload of megabytes then costs
    // the network thread a call or two, not a copy of every byte, and no
    // buffer.
    void drainRest() {
        transport().socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code error) {
            if (error) return;  // closed at the end of the linger
            const ssize_t got = ::recv(self->transport().socket().native_handle(), nullptr,
                                       kLingerBytes - self->lingered_, MSG_TRUNC | MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                self->drainRest();
                return;
            }
            if (got > 0) self->lingered_ += static_cast<std::size_t>(got);
            if (got > 0 && self->lingered_ < kLingerBytes) {
                self->drainRest();
                return;
            }
            // The client closed, the connection broke or the most was read:
            // the connection goes now, not when the linger would have ended.
            self->lingerEnd_->cancel();
        });
    }

    std::optional<Stream> stream_;  // replaced when the connection moves to the body loop
    Context& context_;
    CountedPlace place_;
    std::optional<CountedPlace> bodyPlace_;
    std::optional<std::chrono::steady_clock::time_point> windowEnd_;
    std::size_t windowBytes_ = 0;
    beast::flat_buffer buffer_{kReadBufferLimit};
    http::request_parser<http::buffer_body> parser_;
    HttpRequest request_;
    std::unique_ptr<BodyReceiver> receiver_;
    std::unique_ptr<char[]> chunk_;  // kChunkBytes, once a body comes: slow heads cost little
    std::optional<http::response<http::empty_body>> proceed_;
    http::response<http::string_body> response_;
    std::shared_ptr<BodySource> source_;
    std::optional<http::response<http::empty_body>> streamHead_;
    std::optional<http::response_serializer<http::empty_body>> headSerializer_;
    std::optional<asio::steady_timer> sendWatch_;  // on the loop the answer is sent from
    std::uint64_t left_ = 0;
    std::uint64_t sendOffset_ = 0;
    std::size_t filled_ = 0;
    std::size_t lingered_ = 0;
    std::optional<asio::steady_timer> lingerEnd_;
};

}  // namespace

struct HttpServer::Impl {
    Impl(RequestHandler& handler, ConnectionLimits limits)
        : workers(std::max(4U, std::thread::hardware_concurrency()), kBodyWorkerNiceness),
          quickWorkers(kQuickWorkers),
          context{handler, workers, quickWorkers, loop, bodyLoop, limits},
          acceptor(loop),
          retry(loop),
          release(loop) {}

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
            take(std::move(socket));
            // Each completion waits its turn behind every other ready one, so
            // one accept a turn lets a burst of thousands queue in the
            // backlog, and a list behind them waits seconds: take what is
            // waiting now in one go.
            for (std::size_t i = 0; i < kAcceptBatch; ++i) {
                tcp::socket next(loop);
                beast::error_code none;
                acceptor.accept(next, none);
                if (none) break;
                take(std::move(next));
            }
            accept();
        });
    }

    void take(tcp::socket socket) {
        if (context.open >= context.limits.maxConnections + kOverBudgetAnswers) return;  // closes it
        // Answers go out in one piece; waiting for the peer's ACK first
        // (Nagle) only adds its delayed-ACK time to every request.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        if (context.tls) {
            std::make_shared<Connection<TlsStream>>(std::move(socket), context)->start();
        } else {
            std::make_shared<Connection<PlainStream>>(std::move(socket), context)->start();
        }
    }

    // After a burst, the memory its connections freed goes back to the
    // system instead of staying with the process.
    void releaseMemoryNowAndThen() {
        release.expires_after(kMemoryReleaseInterval);
        release.async_wait([this](beast::error_code error) {
            if (error) return;
            if (context.closed.exchange(0) > 0) {
                workers.post([] { releaseFreedMemory(); });
            }
            releaseMemoryNowAndThen();
        });
    }

    // Declared first so that it goes last: connections still queued on the
    // loop refer to the workers and the context.
    WorkerPool workers;
    WorkerPool quickWorkers;
    // Accepts, reads every head, and serves requests without a body.
    asio::io_context loop{1};
    // Serves requests with a body, on a thread of its own, from their head on.
    asio::io_context bodyLoop{1};
    Context context;
    std::optional<asio::ssl::context> tls;
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    asio::steady_timer release;
};

ConnectionLimits limitsForDescriptors(std::size_t descriptors) {
    ConnectionLimits limits;
    const std::size_t usable = descriptors > 2 * kKeptDescriptors ? descriptors - kKeptDescriptors : descriptors / 2;
    limits.maxConnections = std::clamp<std::size_t>(usable / 2, 16, kMostConnections);
    limits.quickReserve = std::max<std::size_t>(limits.maxConnections / 8, 4);
    limits.maxBodies = std::min(limits.maxBodies, limits.maxConnections - limits.quickReserve);
    return limits;
}

HttpServer::HttpServer(RequestHandler& handler, ConnectionLimits limits)
    : impl_(std::make_unique<Impl>(handler, limits)) {}

HttpServer::~HttpServer() = default;

void HttpServer::useTls(const std::filesystem::path& certificate, const std::filesystem::path& key) {
    asio::ssl::context tls(asio::ssl::context::tls_server);
    SSL_CTX* native = tls.native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) {
        throw std::runtime_error("cannot limit TLS to version 1.2 and later");
    }
    // No renegotiation (a client could make the server redo the costly part
    // of a handshake at will), no compression (CRIME).
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    beast::error_code error;
    tls.use_certificate_chain_file(certificate.string(), error);
    if (error) {
        throw std::runtime_error("--tls-cert " + certificate.string() + ": cannot read a PEM certificate chain (" +
                                 error.message() + ")");
    }
    tls.use_private_key_file(key.string(), asio::ssl::context::pem, error);
    if (error) {
        throw std::runtime_error("--tls-key " + key.string() + ": cannot read a PEM private key (" + error.message() +
                                 ")");
    }
    if (SSL_CTX_check_private_key(native) != 1) {
        throw std::runtime_error("--tls-key " + key.string() + " is not the key of the certificate in " +
                                 certificate.string());
    }
    impl_->tls.emplace(std::move(tls));
    impl_->context.tls = &*impl_->tls;
}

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
    // A burst is taken from the backlog by accepts that return at once when
    // it is empty (see accept()).
    if (!error) acceptor.non_blocking(true, error);
    if (error) throw std::runtime_error("cannot listen on " + where + " (" + error.message() + ")");
    return acceptor.local_endpoint().port();
}

HttpServer::Ending HttpServer::run() {
    impl_->accept();
    impl_->releaseMemoryNowAndThen();
    std::thread bodies([this] {
        // Bodies yield the cores as their workers do (best effort).
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBodyWorkerNiceness);
        // Runs until stop(), also while no connection is on it.
        const auto busy = asio::make_work_guard(impl_->bodyLoop);
        impl_->bodyLoop.run();
    });
    impl_->loop.run();
    impl_->bodyLoop.stop();
    bodies.join();
    // Connections waiting on the network are dropped with the loop; work
    // already on a worker gets the grace to finish.
    const auto deadline = std::chrono::steady_clock::now() + impl_->context.limits.stopGrace;
    const bool quickDone = impl_->quickWorkers.stopWithin(impl_->context.limits.stopGrace);
    const auto quickLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const bool bodiesDone = impl_->workers.stopWithin(std::max(quickLeft, std::chrono::milliseconds(0)));
    const bool workersDone = quickDone && bodiesDone;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const bool longJobsDone = impl_->context.handler.stopLongJobsWithin(std::max(left, std::chrono::milliseconds(0)));
    return workersDone && longJobsDone ? Ending::Clean : Ending::WorkAbandoned;
}

void HttpServer::stop() {
    impl_->loop.stop();
    impl_->bodyLoop.stop();
}

}  // namespace stowbench
