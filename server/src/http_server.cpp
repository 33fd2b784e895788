#include "http_server.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace stowbench {
namespace {

HttpRequest toRequest(const httplib::Request& req) {
    HttpRequest request{req.method, req.target, {}};
    for (const auto& [name, value] : req.headers) request.headers.emplace_back(name, value);
    return request;
}

void send(const HttpResponse& answer, httplib::Response& res) {
    res.status = answer.status;
    std::string type;
    for (const auto& [name, value] : answer.headers) {
        if (name == "Content-Type") {
            type = value;
        } else {
            res.set_header(name, value);
        }
    }
    res.set_content(answer.body, type.empty() ? "application/json" : type.c_str());
}

// Whether the request announces a body; without Content-Length or chunked
// coding it has none, and asking the library to read one would wait for the
// peer to close.
bool hasBody(const httplib::Request& req) {
    const std::string length = req.get_header_value("Content-Length");
    return (!length.empty() && length != "0") ||
           req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
}

std::string libraryErrorText(int status) {
    switch (status) {
        case 400:
            return "bad request: malformed or truncated";
        case 404:
            return "not found";
        case 413:
            return "request body is too large";
        case 414:
            return "request address is too long";
        default:
            return "request failed with status " + std::to_string(status);
    }
}

}  // namespace

struct HttpServer::Impl {
    explicit Impl(HttpService& service) : service_(service) {
        configureConnections();
        installHandlers();
        installLibraryAnswers();
    }

    // Runs one request: its head through the service, then its body, if the
    // service wants one, through the receiver it gave.
    void serve(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
        const HttpRequest request = toRequest(req);
        Exchange exchange = service_.begin(request);
        if (exchange.answer) {
            send(*exchange.answer, res);
            return;
        }
        bool complete = true;
        if (reader && hasBody(req)) {
            // The library would parse (and for text parts buffer) a multipart
            // body itself when it sees this media type; hide it so that the raw
            // bytes reach the receiver. The request object is the library's
            // own mutable one, handed to handlers as const.
            const_cast<httplib::Request&>(req).headers.erase("Content-Type");
            complete = (*reader)([&](const char* data, std::size_t length) {
                return exchange.body->receive({data, length});
            });
        }
        if (!complete && res.status == 413) {
            // The library counted a chunked body past the limit itself.
            exchange.body.reset();
            send(service_.bodyTooLarge(request), res);
            return;
        }
        send(exchange.body->finish(complete), res);
    }

    void configureConnections() {
        // A browser may pause while it reads a large file from disk.
        server_.set_read_timeout(60);
        // One request per connection, and so one place that closes them: an
        // answer given before its body was read (413, 403, 405) must not leave
        // the unread rest to be taken for a next request.
        server_.set_keep_alive_max_count(1);
        server_.set_payload_max_length(static_cast<std::size_t>(service_.maxUploadBytes()));
    }

    void installHandlers() {
        const httplib::Server::Handler plain = [this](const httplib::Request& req, httplib::Response& res) {
            serve(req, res, nullptr);
        };
        const httplib::Server::HandlerWithContentReader streaming =
            [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                serve(req, res, &reader);
            };
        server_.Get(".*", plain);
        server_.Options(".*", plain);
        // Bodies are read by the receivers, never buffered whole.
        server_.Post(".*", plain).Post(".*", streaming);
        server_.Put(".*", plain).Put(".*", streaming);
        server_.Patch(".*", plain).Patch(".*", streaming);
        server_.Delete(".*", plain).Delete(".*", streaming);
    }

    // What the library answers by itself still comes as the service's JSON.
    void installLibraryAnswers() {
        // A client that asks before sending learns a refusal before it sends.
        server_.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
            const Exchange exchange = service_.begin(toRequest(req));
            if (!exchange.answer) return 100;
            send(*exchange.answer, res);
            return exchange.answer->status;
        });
        server_.set_error_handler(
            httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response& res) {
                if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
                send(service_.failure(toRequest(req), res.status, libraryErrorText(res.status)), res);
                return httplib::Server::HandlerResponse::Handled;
            }));
    }

    HttpService& service_;
    httplib::Server server_;
    std::atomic<bool> finished_ = false;
};

HttpServer::HttpServer(HttpService& service) : impl_(std::make_unique<Impl>(service)) {}

HttpServer::~HttpServer() = default;

int HttpServer::bind(const std::string& host, int port) {
    if (port == 0) {
        const int bound = impl_->server_.bind_to_any_port(host);
        if (bound < 0) throw std::runtime_error("cannot listen on " + host + " (any port)");
        return bound;
    }
    if (!impl_->server_.bind_to_port(host, port)) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) +
                                 " (in use, or no such address)");
    }
    return port;
}

bool HttpServer::run() {
    const bool served = impl_->server_.listen_after_bind();
    impl_->finished_ = true;
    return served;
}

void HttpServer::stop() {
    // The library ignores a stop that comes before its accept loop runs, and
    // a signal may come that early.
    while (!impl_->finished_ && !impl_->server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->server_.stop();
}

}  // namespace stowbench
