/*
 * Serves a package repository over HTTP: it lists records, offers filter choices, takes multipart
 * uploads and runs a sync, with JSON answers. The constructor sets the library's limits and sends
 * every registered method to dispatch(), which checks path, method and, for a POST, the origin
 * before it picks a handler. Handlers refuse by throwing ServiceError, which dispatch() turns into
 * the error answer; other exceptions end in the library's exception hook as a 500. The CORS
 * headers are added last, in one place, to successes and errors alike. bind() must come before
 * run(), and finished_ tells stop() that run() is over.
 */
#include "http_service.hpp"

#include "json_text.hpp"
#include "multipart_parser.hpp"
#include "query_params.hpp"
#include "service_error.hpp"
#include "upload_receiver.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace stowbench {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
// A sync request carries no body; allow a little and refuse the rest.
constexpr std::uint64_t kMaxSyncBody = 64 * 1024;

// Each path has exactly one method besides OPTIONS, and 405 and preflight answers name it. A path
// added to the table also needs its own branch in dispatch(), whose last else hands whatever is
// left to handleSync().
struct Route {
    const char* path;
    const char* method;
};
constexpr Route kRoutes[] = {
    {"/packages", "GET"},
    {"/packages/filters", "GET"},
    {"/packages/upload", "POST"},
    {"/packages/sync", "POST"},
};

const Route* findRoute(const std::string& path) {
    for (const Route& route : kRoutes) {
        // The match is exact: "/packages/" is not "/packages" and yields null, which dispatch()
        // answers with 404.
        if (path == route.path) return &route;
    }
    return nullptr;
}

void sendJson(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, kJson);
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, status, errorBody(message));
}

// For answers given before the request body was read. Connections carry
// one request each anyway (see the constructor); this says so explicitly.
void closeAfter(httplib::Response& res) { res.set_header("Connection", "close"); }

// The query as the client wrote it, decoded by the form rules ('+' is a
// blank), which the library's own parameter parsing does not apply.
std::multimap<std::string, std::string> queryOf(const httplib::Request& req) {
    // For "/packages?os=linux" the mark is at 9 and the query is "os=linux"; without a question
    // mark it is empty.
    const std::size_t mark = req.target.find('?');
    return decodeFormQuery(mark == std::string::npos ? std::string_view()
                                                     : std::string_view(req.target).substr(mark + 1));
}

std::optional<std::uint64_t> declaredLength(const httplib::Request& req) {
    if (!req.has_header("Content-Length")) return std::nullopt;
    const std::string text = req.get_header_value("Content-Length");
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one decimal number that fits 64 bits. "12x" stops before the end,
    // "-1" and an empty value do not parse, and a larger number is out of range; all of them count
    // as no declared length.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Whether the request announces a body; without Content-Length or chunked
// coding it has none, and asking the library to read one would wait for the
// peer to close.
bool hasBody(const httplib::Request& req) {
    const auto length = declaredLength(req);
    return (length && *length > 0) || req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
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

Json stringsToJson(const std::vector<std::string>& values) {
    // Starting from an explicit array keeps an empty list an array in the answer.
    Json array = Json::array();
    for (const std::string& value : values) array.push_back(value);
    return array;
}

}  // namespace

HttpService::HttpService(Repository& repository, HttpConfig config)
    : repository_(repository), config_(std::move(config)) {
    // A browser may pause while it reads a large file from disk.
    server_.set_read_timeout(60);
    // One request per connection: an answer given before its body was read
    // (413, 403, 405) must not leave the unread rest to be taken for a next
    // request, and the library has no way to close a connection early.
    server_.set_keep_alive_max_count(1);
    // The library counts body bytes against the same limit as handleUpload(), so either may stop a
    // body first; both ways end in 413.
    server_.set_payload_max_length(static_cast<std::size_t>(config_.maxUploadBytes));

    // The pattern takes every path, so that unknown ones reach dispatch() and get its 404. The
    // library also sends HEAD requests through the GET handlers.
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res, nullptr); });
    server_.Options(".*", [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res, nullptr); });
    // The two handler kinds differ only in the reader. A null reader means there is no body to
    // stream, and the code behind dispatch() tests for that before it reads.
    const httplib::Server::Handler plain = [this](const httplib::Request& req, httplib::Response& res) {
        dispatch(req, res, nullptr);
    };
    const httplib::Server::HandlerWithContentReader streaming =
        [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
            dispatch(req, res, &reader);
        };
    // Bodies are read by the handlers themselves, never buffered whole.
    server_.Post(".*", plain).Post(".*", streaming);
    server_.Put(".*", plain).Put(".*", streaming);
    server_.Patch(".*", plain).Patch(".*", streaming);
    server_.Delete(".*", plain).Delete(".*", streaming);

    server_.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Only a declared length can be judged this early; a chunked body passes here and is
        // counted while it arrives. A length equal to the limit is still accepted.
        if (const auto length = declaredLength(req); length && *length > config_.maxUploadBytes) {
            sendError(res, 413,
                      "request body of " + std::to_string(*length) + " bytes exceeds the limit of " +
                          std::to_string(config_.maxUploadBytes) + " bytes");
            closeAfter(res);
            return 413;
        }
        return 100;
    });

    // Failures that the library answers itself (malformed requests, 413, 404
    // for methods no handler takes) still get a JSON body.
    server_.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // The library calls this for every error status, also for errors a handler has already
        // worded; a body that is there must stay.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        sendError(res, res.status, libraryErrorText(res.status));
        return httplib::Server::HandlerResponse::Handled;
    }));

    // Reached by whatever dispatch() does not catch. Rethrowing is how the text is got out of an
    // exception_ptr; a thrown object that is no std::exception keeps the plain message.
    server_.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
        std::string message = "internal error";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            message += ": ";
            message += e.what();
        } catch (...) {
        }
        std::cerr << "stowbench-server: " << req.method << ' ' << req.path << ": " << message << '\n';
        sendError(res, 500, message);
        closeAfter(res);
    });

    // This runs after the handlers, so error answers carry the headers too and a page from an
    // allowed origin can read why it was refused. Vary is set even when no origin is allowed, or a
    // cache could give that answer to an origin that is; with "*" the answer is the same for all.
    server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const std::string allow = allowOriginFor(req);
        if (!allow.empty()) res.set_header("Access-Control-Allow-Origin", allow);
        if (allow != "*") res.set_header("Vary", "Origin");
    });
}

bool HttpService::originAllowed(const std::string& origin) const {
    // Origins are compared byte for byte, so a configured entry with a trailing slash or capital
    // letters does not match what a browser sends.
    return std::any_of(config_.allowedOrigins.begin(), config_.allowedOrigins.end(),
                       [&](const std::string& allowed) { return allowed == "*" || allowed == origin; });
}

std::string HttpService::allowOriginFor(const httplib::Request& req) const {
    if (std::find(config_.allowedOrigins.begin(), config_.allowedOrigins.end(), "*") != config_.allowedOrigins.end()) {
        return "*";
    }
    const std::string origin = req.get_header_value("Origin");
    // The header can name just one origin, so the request's own is returned rather than the
    // configured list. Empty means that no header is sent.
    return !origin.empty() && originAllowed(origin) ? origin : std::string();
}

int HttpService::bind(const std::string& host, int port) {
    if (port == 0) {
        const int bound = server_.bind_to_any_port(host);
        if (bound < 0) throw std::runtime_error("cannot listen on " + host + " (any port)");
        return bound;
    }
    if (!server_.bind_to_port(host, port)) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) +
                                 " (in use, or no such address)");
    }
    return port;
}

bool HttpService::run() {
    const bool served = server_.listen_after_bind();
    // Without this, a stop() that comes after serving has failed or ended would wait forever for a
    // loop that no longer starts.
    finished_ = true;
    return served;
}

// Blocks until run() is serving or has ended, so it must not be called on the thread that has yet
// to call run().
void HttpService::stop() {
    // The library ignores a stop that comes before its accept loop runs, and
    // a signal may come that early.
    while (!finished_ && !server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_.stop();
}

void HttpService::dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
    const Route* route = findRoute(req.path);
    if (!route) {
        // Only a request with a reader can have unread body bytes behind its head.
        if (reader) closeAfter(res);
        sendError(res, 404, "no such resource: " + req.path);
        return;
    }
    // HEAD follows the rules of GET: it is served on "/packages" but gets 405 on
    // "/packages/upload", where POST is expected.
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    // This has to precede the method check, since no route lists OPTIONS and a preflight would get
    // 405.
    if (method == "OPTIONS") {
        handlePreflight(req, res, route->method);
        return;
    }
    if (method != route->method) {
        if (reader) closeAfter(res);
        res.set_header("Allow", std::string(route->method) + ", OPTIONS");
        sendError(res, 405, req.method + " is not allowed on " + req.path + "; use " + route->method);
        return;
    }
    if (method == "POST") {
        // CORS only hides answers; a foreign page could still make the browser
        // send this request, so refuse changes from origins not allowed.
        const std::string origin = req.get_header_value("Origin");
        // A request without Origin passes, as the rule concerns browser pages and other clients
        // need not send the field. The check comes before any handler, so nothing has been read or
        // changed when it refuses.
        if (!origin.empty() && !originAllowed(origin)) {
            if (reader) closeAfter(res);
            sendError(res, 403, "origin " + origin + " is not allowed to change this repository");
            return;
        }
    }
    try {
        if (req.path == "/packages") {
            handleList(req, res);
        } else if (req.path == "/packages/filters") {
            handleFilters(req, res);
        } else if (req.path == "/packages/upload") {
            handleUpload(req, res, reader);
        } else {
            handleSync(req, res, reader);
        }
    } catch (const ServiceError& e) {
        // Only status and body are written here, so a Connection header set before the throw stays
        // on the answer.
        sendError(res, e.status(), e.what());
    }
}

void HttpService::handlePreflight(const httplib::Request& req, httplib::Response& res, const char* method) {
    const std::string origin = req.get_header_value("Origin");
    if (!origin.empty() && !originAllowed(origin)) {
        sendError(res, 403, "origin " + origin + " is not allowed");
        return;
    }
    // A preflight answer has no body; the header that names the allowed origin is added by the
    // post-routing hook.
    res.status = 204;
    res.set_header("Allow", std::string(method) + ", OPTIONS");
    res.set_header("Access-Control-Allow-Methods", std::string(method) + ", OPTIONS");
    if (req.has_header("Access-Control-Request-Headers")) {
        // The requested header names are echoed, so there is no list to keep up to date here.
        res.set_header("Access-Control-Allow-Headers", req.get_header_value("Access-Control-Request-Headers"));
    }
    // In seconds: a browser may reuse this answer for up to ten minutes, so a changed origin list
    // can take that long to show.
    res.set_header("Access-Control-Max-Age", "600");
}

void HttpService::handleList(const httplib::Request& req, httplib::Response& res) {
    RecordFilter filter = parseQuery(queryOf(req), {"os", "package", "distro", "release"});
    if (!filter.package) throw ServiceError(400, "package is required");
    // With os=windows, a distro in the query is dropped rather than refused. This holds for any
    // value but linux, an unset one included.
    if (filter.os != "linux") {
        // Only linux packages have a distro and a release.
        filter.distro.reset();
        filter.release.reset();
    }
    Json packages = Json::array();
    for (const PackageRecord& record : repository_.list(filter)) packages.push_back(recordToJson(record));
    // Uploads and syncs change the records, so a stored copy of the list could be out of date at
    // once.
    res.set_header("Cache-Control", "no-store");
    sendJson(res, 200, toJsonText(Json{{"packages", std::move(packages)}}));
}

void HttpService::handleFilters(const httplib::Request& req, httplib::Response& res) {
    // Unlike in handleList(), nothing is required here, and distro and release go to the
    // repository whatever the os is.
    const RecordFilter filter = parseQuery(queryOf(req), {"os", "distro", "release"});
    const FilterOptions options = repository_.filterOptions(filter);
    res.set_header("Cache-Control", "no-store");
    sendJson(res, 200,
             toJsonText(Json{{"os_options", stringsToJson(options.osOptions)},
                             {"distro_options", stringsToJson(options.distroOptions)},
                             {"release_options", stringsToJson(options.releaseOptions)},
                             {"package_options", stringsToJson(options.packageOptions)}}));
}

void HttpService::handleUpload(const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader* reader) {
    const std::uint64_t limit = config_.maxUploadBytes;
    // The cheap checks on the head come first, so a hopeless upload is refused before its body is
    // read. With a limit of 100, a declared 100 passes and 101 does not.
    if (const auto length = declaredLength(req); length && *length > limit) {
        closeAfter(res);
        throw ServiceError(413, "request body of " + std::to_string(*length) + " bytes exceeds the limit of " +
                                    std::to_string(limit) + " bytes");
    }
    // This must be read before the Content-Type field is erased further down.
    const auto boundary = multipartBoundary(req.get_header_value("Content-Type"));
    if (!boundary) {
        if (reader) closeAfter(res);
        throw ServiceError(415, "the upload must be a multipart/form-data body with a boundary");
    }
    // Both objects live for this request only. The parser is built on the receiver, and complete()
    // is reached only after the whole body was read and parser.finish() accepted its end.
    UploadReceiver receiver(repository_);
    MultipartParser parser(*boundary, receiver);
    if (reader && hasBody(req)) {
        // The library would parse (and for text parts buffer) a multipart body
        // itself when it sees this media type; hide it so that the raw bytes
        // reach our streaming parser. The request object is the library's own
        // mutable one, handed to handlers as const.
        const_cast<httplib::Request&>(req).headers.erase("Content-Type");
        // The callback runs inside the library's read loop, so an error is kept here and thrown
        // once the reader has returned.
        std::optional<ServiceError> failure;
        std::uint64_t received = 0;
        const bool complete = (*reader)([&](const char* data, std::size_t length) {
            received += length;
            // Counting covers bodies that declare no length. With a limit of 100, pieces of 60 and
            // 50 bytes stop at 110, before the second reaches the parser.
            if (received > limit) {
                failure.emplace(413, "request body exceeds the limit of " + std::to_string(limit) + " bytes");
                return false;
            }
            try {
                parser.feed(std::string_view(data, length));
            } catch (const ServiceError& e) {
                failure = e;
            } catch (const MultipartError& e) {
                failure.emplace(400, std::string("malformed multipart body: ") + e.what());
            } catch (const std::exception& e) {
                failure.emplace(500, std::string("cannot store the upload: ") + e.what());
            }
            // Returning false makes the library stop reading, so the parser is fed nothing more
            // after its first error.
            return !failure.has_value();
        });
        // This is tested before the result of the read, because a callback that returns false also
        // makes the read incomplete, and the precise reason would be lost.
        if (failure) {
            closeAfter(res);
            throw *failure;
        }
        if (!complete) {
            closeAfter(res);
            // The library sets this status when its own count passes the limit; any other
            // incomplete read means that the body broke off or could not be decoded.
            if (res.status == 413)
                throw ServiceError(413, "request body exceeds the limit of " + std::to_string(limit) + " bytes");
            throw ServiceError(400, "the request body is truncated or unreadable");
        }
    }
    try {
        // This also runs when no body was read, so the parser judges an empty upload too.
        parser.finish();
    } catch (const MultipartError& e) {
        throw ServiceError(400, std::string("malformed multipart body: ") + e.what());
    }
    const PackageRecord record = receiver.complete();
    sendJson(res, 201, toJsonText(recordToJson(record), true));
}

void HttpService::handleSync(const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader* reader) {
    if (reader && hasBody(req)) {
        // The body is read and thrown away, up to 65536 bytes; one byte more ends the reading. The
        // sync starts only after that, so a refused request changes nothing.
        std::uint64_t received = 0;
        const bool drained = (*reader)([&](const char*, std::size_t length) {
            received += length;
            return received <= kMaxSyncBody;
        });
        if (!drained) {
            closeAfter(res);
            throw ServiceError(413, "a sync request takes no body");
        }
    }
    const SyncReport report = repository_.sync();
    Json skipped = Json::array();
    for (const SkippedEntry& entry : report.skipped)
        skipped.push_back(Json{{"path", entry.path}, {"reason", entry.reason}});
    // Entries the sync had to skip are listed with their reasons under status 200, so a client
    // must look at "skipped" to learn that something was left out.
    sendJson(res, 200,
             toJsonText(Json{{"scanned_packages", report.scanned},
                             {"inserted_packages", report.inserted},
                             {"skipped", std::move(skipped)},
                             {"removed_missing_records", stringsToJson(report.removedMissing)}},
                        true));
}

}  // namespace stowbench
