/*
 * Serves the package repository over HTTP. begin() passes a request to route(), which checks host,
 * path, method, token and origin in that order before it calls the handler from kRoutes. A handler
 * gives a finished answer or a BodyReceiver that answers once the body has been read; either way
 * the answer goes through one closing step that adds the CORS headers and writes the audit line.
 * Handlers and receivers report errors by throwing, and answerFor() turns what they throw into a
 * status and a JSON message.
 */
#include "http_service.hpp"

#include "byte_range.hpp"
#include "checksum_line.hpp"
#include "content_disposition.hpp"
#include "engine_unavailable.hpp"
#include "json_text.hpp"
#include "list_cursor.hpp"
#include "multipart_parser.hpp"
#include "path_segment.hpp"
#include "query_params.hpp"
#include "service_error.hpp"
#include "sha256.hpp"
#include "storage_error.hpp"
#include "upload_receiver.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <exception>
#include <functional>
#include <iostream>

namespace stowbench {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
// A sync request carries no body; allow a little and refuse the rest.
constexpr std::uint64_t kMaxSyncBody = 64 * 1024;
// The most records one page of a list, or of the package options, holds.
constexpr std::size_t kMaxPageRecords = 1000;

HttpResponse jsonAnswer(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.setHeader("Content-Type", kJson);
    response.body = std::move(body);
    return response;
}

HttpResponse errorAnswer(int status, const std::string& message) { return jsonAnswer(status, errorBody(message)); }

// The one place that says a body is over the limit, whether the request
// announced its length or the bytes counted past it.
HttpResponse tooLargeAnswer(std::uint64_t limit, std::optional<std::uint64_t> declared) {
    const std::string size = declared ? " of " + std::to_string(*declared) + " bytes" : "";
    return errorAnswer(413, "request body" + size + " exceeds the limit of " + std::to_string(limit) + " bytes");
}

// The answer for what a handler threw; faults of the server itself are
// logged, since the client alone would see them otherwise.
HttpResponse answerFor(std::exception_ptr thrown, const std::string& context) {
    // Stays 500 unless a ServiceError brings its own status, so an exception of unknown type is
    // answered and logged as a server fault.
    int status = 500;
    std::string message;
    try {
        std::rethrow_exception(thrown);
    } catch (const EngineUnavailable& e) {
        // The engine's own words may name hosts and sockets: the log gets
        // them, the client which engine and when to try again.
        std::cerr << "stowbench-server: " << context << ": " << e.what() << ": " << e.detail() << '\n';
        HttpResponse response = errorAnswer(e.status(), e.what());
        response.setHeader("Retry-After", std::to_string(EngineUnavailable::kRetryAfterSeconds));
        return response;
    } catch (const StorageError& e) {
        // A disk fault or a link in the repository: the answer names paths
        // relative to the root, the log the full ones.
        std::cerr << "stowbench-server: " << context << ": " << e.logText() << '\n';
        return errorAnswer(e.status(), e.what());
    } catch (const ServiceError& e) {
        status = e.status();
        message = e.what();
    } catch (const std::exception& e) {
        message = std::string("internal error: ") + e.what();
    } catch (...) {
        message = "internal error";
    }
    if (status >= 500) std::cerr << "stowbench-server: " << context << ": " << message << '\n';
    return errorAnswer(status, message);
}

// Gives nothing when the header is absent, is not a plain number or does not fit 64 bits. Callers
// then let the request through, and the receiver's own count enforces the limit.
std::optional<std::uint64_t> declaredLength(const HttpRequest& request) {
    const auto text = request.header("Content-Length");
    if (!text) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

Json stringsToJson(const std::vector<std::string>& values) {
    Json array = Json::array();
    for (const std::string& value : values) array.push_back(value);
    return array;
}

// An exchange that is over at once: it has an answer and no body receiver.
Exchange answered(HttpResponse response) { return Exchange{std::move(response), nullptr}; }

// A list answer up to its closing brace: {"packages":[...], as toJsonText()
// writes it, in one allocation of about its size.
std::string listAnswerStart(const std::vector<PackageRecord>& records) {
    // Only an estimate for reserve(): a value too small costs another allocation, not a wrong
    // answer. The doubled fields appear twice in a record, once by themselves and once in the
    // stored path.
    std::size_t size = 64;
    for (const PackageRecord& r : records) {
        // Member names and marks, the stored path, and a size of 20 digits at most.
        size += 200 +
                2 * (r.os.size() + r.distro.size() + r.release.size() + r.package.size() + r.version.size() +
                     r.filename.size()) +
                r.checksumFilename.size() + r.sha256.size() + r.addedAt.size();
    }
    std::string body;
    body.reserve(size);
    body += "{\"packages\":[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) body += ',';
        appendRecordJson(body, records[i]);
    }
    body += ']';
    return body;
}

// The record an answer names, for the audit line: the stored path of an
// upload or a delete, the counts of a sync; "-" when it names none.
std::string auditedRecord(std::string_view action, const HttpResponse& response) {
    if (response.status < 200 || response.status > 299) return "-";
    // With exceptions turned off, a body that is not JSON gives a discarded value, which fails the
    // object test below and is logged as "-".
    const Json body = Json::parse(response.body, nullptr, false);
    if (!body.is_object()) return "-";
    std::string text = "-";
    if (action == "sync") {
        text = "scanned=" + body.value("scanned_packages", Json(0)).dump() +
               " inserted=" + body.value("inserted_packages", Json(0)).dump();
    } else {
        // A delete wraps its record in "deleted", while an upload answers with the record itself.
        const Json& record = action == "delete" ? body.value("deleted", Json::object()) : body;
        if (record.is_object() && record.contains("stored_path") && record["stored_path"].is_string()) {
            text = record["stored_path"].get<std::string>();
        }
    }
    // One line each, whatever a name holds.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return text;
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // gmtime_r fills the caller's struct; gmtime would share one buffer between threads.
    gmtime_r(&now, &parts);
    char text[32];
    // The text has 20 characters for a four-digit year, so it fits the buffer with its final zero.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text, length);
}

// Keeps faults of a body receiver from reaching the HTTP layer and gives
// every final answer its CORS headers.
class GuardedReceiver : public BodyReceiver {
public:
    GuardedReceiver(std::unique_ptr<BodyReceiver> inner, std::function<void(HttpResponse&)> decorate,
                    std::string context)
        : inner_(std::move(inner)), decorate_(std::move(decorate)), context_(std::move(context)) {}

    bool receive(std::string_view bytes) override {
        // After a fault the inner receiver gets no more bytes, as an exception may have left it
        // half way through a change.
        if (fault_) return false;
        try {
            return inner_->receive(bytes);
        } catch (...) {
            // The answer is built now but kept for finish(), since receive() can only say that it
            // wants no more.
            fault_ = answerFor(std::current_exception(), context_);
            return false;
        }
    }

    // False after a fault, even if the inner receiver answers later: the stored answer is given
    // out by finish(), and finishLater() does not look at it.
    [[nodiscard]] bool answersLater() const override { return !fault_ && inner_->answersLater(); }

    // The callback reaches decorate_ through `this`, so this object must live until the reply has
    // been made. Only what the inner call throws directly is caught here; a fault in later work
    // has to arrive as a response.
    void finishLater(bool complete, Reply reply) override {
        try {
            inner_->finishLater(complete, [this, reply](HttpResponse response) {
                decorate_(response);
                reply(std::move(response));
            });
        } catch (...) {
            HttpResponse response = answerFor(std::current_exception(), context_);
            decorate_(response);
            reply(std::move(response));
        }
    }

    HttpResponse finish(bool complete) override {
        HttpResponse response;
        if (fault_) {
            // Moves the stored answer out, so finish() is good for one call.
            response = std::move(*fault_);
        } else {
            try {
                response = inner_->finish(complete);
            } catch (...) {
                response = answerFor(std::current_exception(), context_);
            }
        }
        decorate_(response);
        return response;
    }

private:
    std::unique_ptr<BodyReceiver> inner_;
    std::function<void(HttpResponse&)> decorate_;
    std::string context_;
    std::optional<HttpResponse> fault_;
};

// Streams an upload body through the multipart parser into the receiver,
// counting it against the limit.
class UploadBody : public BodyReceiver {
public:
    UploadBody(Repository& repository, const std::string& boundary, std::uint64_t limit)
        : receiver_(repository), parser_(boundary, receiver_), limit_(limit) {}

    bool receive(std::string_view bytes) override {
        // Counts before parsing, so a piece that crosses the limit does not reach the parser. With
        // a limit of 100, pieces of 60 and 50 bytes are refused at the second, and its 50 bytes
        // are dropped whole.
        received_ += bytes.size();
        if (received_ > limit_) {
            refusal_ = tooLargeAnswer(limit_, std::nullopt);
            return false;
        }
        if (const auto fed = parser_.feed(bytes); !fed) {
            // Kept for finish(), which returns it ahead of the complaint about a truncated body:
            // after a refusal the rest of the body may well be missing.
            refusal_ = errorAnswer(400, fed.reason());
            return false;
        }
        return true;
    }

    HttpResponse finish(bool complete) override {
        if (refusal_) return *refusal_;
        if (!complete) return errorAnswer(400, "the request body is truncated or unreadable");
        // The parser has to confirm that the form ended properly before receiver_.complete() is
        // asked for the record; the other way round, a form cut short could be taken as an upload.
        if (const auto finished = parser_.finish(); !finished) return errorAnswer(400, finished.reason());
        return jsonAnswer(201, toJsonText(recordToJson(receiver_.complete()), true));
    }

private:
    // Declared before parser_, which is given a reference to it: members are built in this order
    // and destroyed in reverse, so the parser does not outlive its receiver.
    UploadReceiver receiver_;
    MultipartParser parser_;
    std::uint64_t limit_;
    std::uint64_t received_ = 0;
    std::optional<HttpResponse> refusal_;
};

// A sync takes no body: a little is drained and ignored, more refused. The
// walk runs on the scheduler's thread; this request waits for it without
// holding a worker.
class SyncBody : public BodyReceiver {
public:
    explicit SyncBody(SyncScheduler& scheduler, std::string context)
        : scheduler_(scheduler), context_(std::move(context)) {}

    bool receive(std::string_view bytes) override {
        received_ += bytes.size();
        // Exactly kMaxSyncBody bytes still pass; one more stops the reading, and finishLater()
        // turns the same count into a 413.
        return received_ <= kMaxSyncBody;
    }

    [[nodiscard]] bool answersLater() const override { return true; }

    void finishLater(bool complete, Reply reply) override {
        // Checked before `complete`, because a body refused for its size may also be incomplete,
        // and the size is the more useful reason.
        if (received_ > kMaxSyncBody) return reply(errorAnswer(413, "a sync request takes no body"));
        if (!complete) return reply(errorAnswer(400, "the request body is truncated or unreadable"));
        // The context is copied into the callback, which therefore uses nothing of this object. A
        // null report means that the sync threw, and `thrown` then holds the exception.
        scheduler_.request([reply, context = context_](const SyncReport* report, std::exception_ptr thrown) {
            reply(report ? reportAnswer(*report) : answerFor(thrown, context));
        });
    }

    // answersLater() is true for a sync, so a call to this one is a mistake in the server and is
    // answered as such.
    HttpResponse finish(bool) override { return errorAnswer(500, "internal error: a sync answers later"); }

private:
    static HttpResponse reportAnswer(const SyncReport& report) {
        const auto entries = [](const std::vector<SkippedEntry>& list) {
            Json array = Json::array();
            for (const SkippedEntry& entry : list)
                array.push_back(Json{{"path", entry.path}, {"reason", entry.reason}});
            return array;
        };
        return jsonAnswer(200, toJsonText(Json{{"scanned_packages", report.scanned},
                                               {"inserted_packages", report.inserted},
                                               {"checked_packages", report.checked},
                                               {"hashed_packages", report.hashed},
                                               {"skipped", entries(report.skipped)},
                                               {"removed_missing_records", stringsToJson(report.removedMissing)},
                                               {"unreadable", entries(report.unreadable)},
                                               {"removed_leftovers", stringsToJson(report.removedLeftovers)}},
                                          true));
    }

    SyncScheduler& scheduler_;
    std::string context_;
    std::uint64_t received_ = 0;
};

}  // namespace

struct HttpService::Route {
    std::string_view method;
    std::string_view path;
    // A pointer to a member function, which route() calls on its own service object.
    Exchange (HttpService::*handle)(const HttpRequest&);
    Scope scope;  // what a token needs to be let through
};

// Both the dispatch and the Allow header are made from this table. A new path or method needs just
// a row here, and a pair of method and path should stand once, since the first match is taken.
const HttpService::Route HttpService::kRoutes[] = {
    {"GET", "/packages", &HttpService::list, Scope::Read},
    {"DELETE", "/packages", &HttpService::remove, Scope::Delete},
    {"GET", "/packages/filters", &HttpService::filters, Scope::Read},
    {"GET", "/packages/download", &HttpService::download, Scope::Read},
    {"POST", "/packages/upload", &HttpService::upload, Scope::Upload},
    {"POST", "/packages/sync", &HttpService::sync, Scope::Sync},
};

// The scheduler's job holds a reference to the repository, which must therefore outlive the
// service.
HttpService::HttpService(Repository& repository, HttpConfig config)
    : repository_(repository), config_(std::move(config)), syncs_([&repository] { return repository.sync(); }) {}

// Returns an exchange with either an answer or a body receiver. Faults thrown while routing become
// answers here and those thrown during the body are caught by GuardedReceiver, so both kinds get
// the same closing step.
Exchange HttpService::begin(const HttpRequest& request) {
    const std::string origin = request.headerOr("Origin");
    const std::string context = request.method + " " + std::string(request.path());
    Exchange exchange;
    // Filled by refusal() while the request is routed. It is declared outside the try block so
    // that a request whose handler throws is still audited.
    Audit audit;
    try {
        exchange = route(request, audit);
    } catch (...) {
        exchange = answered(answerFor(std::current_exception(), context));
    }
    // Every final answer passes here, whether it comes now or after the body.
    auto last = [this, origin, audit](HttpResponse& response) {
        decorate(origin, response);
        // An empty action marks a read or a request refused for its token; neither gets an audit
        // line.
        if (audit.action.empty()) return;
        std::cerr << "stowbench-server: audit " << utcNow() << " token=" << audit.token << " action=" << audit.action
                  << " status=" << response.status << " record=" << auditedRecord(audit.action, response) << '\n';
    };
    if (exchange.answer) {
        last(*exchange.answer);
    } else {
        // The closing step carries copies of the origin and the audit data, so it can run long
        // after this call has returned.
        exchange.body = std::make_unique<GuardedReceiver>(std::move(exchange.body), std::move(last), context);
    }
    return exchange;
}

// An error answer made without begin(): it gets the CORS headers but no audit line.
HttpResponse HttpService::failure(const HttpRequest& request, int status, const std::string& message) const {
    HttpResponse response = errorAnswer(status, message);
    decorate(request.headerOr("Origin"), response);
    return response;
}

// The order of the checks matters: a wrong Host learns nothing about paths, and an unknown path or
// method is answered before a token is asked for. `audit` is filled on the way for begin() to log.
Exchange HttpService::route(const HttpRequest& request, Audit& audit) {
    if (const auto host = checkHostHeader(request.header("Host"), hosts_); !host) {
        return answered(errorAnswer(403, host.reason()));
    }
    const std::string_view path = request.path();
    // For "/packages" this grows to "GET, DELETE, " and then gets "OPTIONS"; if it is still empty
    // after the loop, no route has the path.
    std::string methods;  // of this path, as Allow names them
    for (const Route& r : kRoutes) {
        if (r.path == path) methods += std::string(r.method) + ", ";
    }
    if (methods.empty()) return answered(errorAnswer(404, "no such resource: " + std::string(path)));
    methods += "OPTIONS";
    // HEAD takes the GET route, with the same scope and checks.
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    // Answered ahead of the token check, since browsers send a preflight without credentials.
    if (method == "OPTIONS") return answered(preflight(request, methods));
    const auto found = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                    [&](const Route& r) { return r.path == path && r.method == method; });
    if (found == std::end(kRoutes)) {
        // Cuts the ending off again for the message, so "GET, DELETE, OPTIONS" reads "GET,
        // DELETE". The Allow header keeps the full list.
        const std::string listed = methods.substr(0, methods.size() - std::string_view(", OPTIONS").size());
        HttpResponse refusal =
            errorAnswer(405, request.method + " is not allowed on " + std::string(path) + "; use " + listed);
        refusal.setHeader("Allow", methods);
        return answered(std::move(refusal));
    }
    if (auto refused = refusal(request, found->scope, audit)) return answered(std::move(*refused));
    if (method != "GET") {
        // CORS only hides answers; a foreign page could still make the browser
        // send this request, so refuse changes from origins not allowed.
        const std::string origin = request.headerOr("Origin");
        // A request without an Origin header, as command-line clients send it, is not held up
        // here.
        if (!origin.empty() && !originAllowed(origin)) {
            return answered(errorAnswer(403, "origin " + origin + " is not allowed to change this repository"));
        }
    }
    return (this->*found->handle)(request);
}

// Returns the answer to send when the request may not go on, or nothing when it may.
std::optional<HttpResponse> HttpService::refusal(const HttpRequest& request, Scope needed, Audit& audit) {
    // Reads are not audited, so their action stays empty. The "-" stands for a request that no
    // named token vouches for.
    if (needed != Scope::Read) audit = {scopeName(needed), "-"};
    // Without an access configuration no token is asked for, and the audit line keeps its "-".
    if (!config_.access) return std::nullopt;
    const AccessDecision decision = config_.access->decide(request.allHeaders("Authorization"), request.peer, needed);
    if (decision.allowed()) {
        if (!decision.tokenName.empty()) audit.token = decision.tokenName;
        return std::nullopt;
    }
    // A refused request did nothing worth an audit line.
    audit = {};
    HttpResponse response = errorAnswer(decision.status, decision.reason);
    // HTTP wants a challenge with each 401. The invalid_token form is used when the decision
    // blames the token; otherwise the client is just told which scheme to use.
    if (decision.status == 401) {
        response.setHeader("WWW-Authenticate", decision.invalidToken
                                                   ? R"(Bearer realm="stowbench-server", error="invalid_token")"
                                                   : R"(Bearer realm="stowbench-server")");
    }
    if (decision.status == 429) response.setHeader("Retry-After", std::to_string(decision.retryAfterSeconds));
    return response;
}

// Sets no Access-Control-Allow-Origin itself: begin() adds it to this answer through decorate(),
// as to the others.
HttpResponse HttpService::preflight(const HttpRequest& request, const std::string& methods) const {
    const std::string origin = request.headerOr("Origin");
    if (!origin.empty() && !originAllowed(origin)) return errorAnswer(403, "origin " + origin + " is not allowed");
    HttpResponse response;
    response.status = 204;
    response.setHeader("Allow", methods);
    response.setHeader("Access-Control-Allow-Methods", methods);
    if (const auto asked = request.header("Access-Control-Request-Headers")) {
        // Echoes the header names asked for: the decision here rests on the origin, not on a list
        // of headers.
        response.setHeader("Access-Control-Allow-Headers", std::string(*asked));
    }
    // Browsers may reuse the answer for 600 seconds, so a change to the allowed origins can take
    // that long to show.
    response.setHeader("Access-Control-Max-Age", "600");
    return response;
}

// Answers in one of two shapes. Without limit, after and sort it is {"packages":[...]} with the
// whole list; with any of them it is one page, followed by "next" and "total".
Exchange HttpService::list(const HttpRequest& request) {
    QueryParams params = valueOrThrow(decodeFormQuery(request.query()), 400);
    const std::optional<std::string> limitText = valueOrThrow(takeParam(params, "limit"), 400);
    const std::optional<std::string> afterText = valueOrThrow(takeParam(params, "after"), 400);
    const std::optional<std::string> sortText = valueOrThrow(takeParam(params, "sort"), 400);
    RecordFilter filter = valueOrThrow(parseQuery(params, {"os", "package", "distro", "release"}), 400);
    if (!filter.package) throw ServiceError(400, "package is required");
    if (filter.os != "linux") {
        // Only linux packages have a distro and a release.
        filter.distro.reset();
        // A request without os is treated like one for another system: its distro and release are
        // dropped, not refused.
        filter.release.reset();
    }
    std::string body;
    if (!limitText && !afterText && !sortText) {
        // The request of clients that know no pages: the whole list.
        body = listAnswerStart(repository_.list(filter));
    } else {
        RecordSort sort = RecordSort::Version;
        if (sortText == "added") {
            sort = RecordSort::Added;
        } else if (sortText && sortText != "version") {
            throw ServiceError(400, "sort must be \"version\" or \"added\", not \"" + *sortText + "\"");
        }
        // A page request without a limit gets the largest page, 1000 records, not the whole list.
        const std::size_t limit =
            limitText ? valueOrThrow(parseCount("limit", *limitText, kMaxPageRecords), 400) : kMaxPageRecords;
        std::optional<PackageRecord> after;
        if (afterText) {
            ListCursor cursor = valueOrThrow(decodeListCursor(*afterText), 400);
            // A cursor marks a place in one order only, so under another sort it would skip or
            // repeat records. Sort defaults to version, so a client that pages by "added" has to
            // send the sort with each cursor.
            if (cursor.sort != sort) throw ServiceError(400, "the cursor belongs to a list in another order");
            after = std::move(cursor.last);
        }
        const RecordPage page = repository_.listPage(filter, sort, limit, after);
        body = listAnswerStart(page.records);
        body += ",\"next\":";
        if (page.more) {
            // The next page starts after the last record of this one, so a page that reports more
            // must hold at least one record.
            appendJsonString(body, encodeListCursor({sort, page.records.back()}));
        } else {
            body += "null";
        }
        body += ",\"total\":" + std::to_string(page.total);
    }
    // Closes the object that listAnswerStart() left open, in both shapes.
    body += '}';
    HttpResponse response = jsonAnswer(200, std::move(body));
    response.setHeader("Cache-Control", "no-store");
    return answered(std::move(response));
}

// Unlike list(), this passes distro and release on whatever the os is, and requires none of the
// three.
Exchange HttpService::filters(const HttpRequest& request) {
    QueryParams params = valueOrThrow(decodeFormQuery(request.query()), 400);
    PackageChoice choice;
    if (const auto q = valueOrThrow(takeParam(params, "q"), 400)) {
        // No stored name could contain such a text, so it is refused before the repository is
        // searched.
        if (q->size() > kMaxSegmentBytes) throw ServiceError(400, "q is longer than any package name");
        choice.contains = *q;
    }
    if (const auto limit = valueOrThrow(takeParam(params, "limit"), 400)) {
        choice.limit = valueOrThrow(parseCount("limit", *limit, kMaxPageRecords), 400);
    }
    const RecordFilter filter = valueOrThrow(parseQuery(params, {"os", "distro", "release"}), 400);
    const FilterOptions options = repository_.filterOptions(filter, choice);
    HttpResponse response =
        jsonAnswer(200, toJsonText(Json{{"os_options", stringsToJson(options.osOptions)},
                                        {"distro_options", stringsToJson(options.distroOptions)},
                                        {"release_options", stringsToJson(options.releaseOptions)},
                                        {"package_options", stringsToJson(options.packageOptions)}}));
    response.setHeader("Cache-Control", "no-store");
    return answered(std::move(response));
}

// The record a download or a delete names: os, package and version, and for
// linux distro and release, all required; `fileParam` names its file.
std::pair<RecordFilter, std::string> versionAndFile(const HttpRequest& request, const std::string& fileParam) {
    QueryParams params = valueOrThrow(decodeFormQuery(request.query()), 400);
    const std::optional<std::string> file = valueOrThrow(takeParam(params, fileParam), 400);
    RecordFilter version = valueOrThrow(parseQuery(params, {"os", "package", "version", "distro", "release"}), 400);
    if (!file || file->empty()) throw ServiceError(400, fileParam + " is required");
    // The name comes from the client and later becomes the last part of a path, so it must pass as
    // a single path segment first.
    throwIfFailed(checkSegment(*file), 400);
    // Pointers to the filter's members let one loop name the missing parameter in its message.
    for (const auto& [name, value] : {std::pair{"os", &version.os}, std::pair{"package", &version.package},
                                      std::pair{"version", &version.version}}) {
        if (!*value) throw ServiceError(400, std::string(name) + " is required");
    }
    if (version.os == "linux") {
        if (!version.distro || !version.release) throw ServiceError(400, "distro and release are required for linux");
    } else {
        // Set to empty rather than left out, which overrides values the client sent and gives
        // identityOf() something to read in every member.
        version.distro = "";
        version.release = "";
    }
    return {std::move(version), *file};
}

// A record with the identity a checked filter names (versionAndFile fills
// every member), and no file yet.
PackageRecord identityOf(const RecordFilter& version) {
    PackageRecord identity;
    // These reads need all five members to be set; an empty optional here is undefined behaviour.
    identity.os = *version.os;
    identity.distro = *version.distro;
    identity.release = *version.release;
    identity.package = *version.package;
    identity.version = *version.version;
    return identity;
}

// A stored file's bytes from `first` on, `length` of them.
class StoredFileBody : public BodySource {
public:
    StoredFileBody(std::unique_ptr<StoredFile> file, std::uint64_t first, std::uint64_t length)
        : file_(std::move(file)), first_(first), length_(length) {}
    [[nodiscard]] std::uint64_t length() const override { return length_; }
    [[nodiscard]] int descriptor() const override { return file_->descriptor(); }
    // Where the body starts in the file. It stays at `first_` however much read() has given out,
    // since done_ counts separately.
    [[nodiscard]] std::uint64_t offset() const override { return first_; }
    std::size_t read(char* data, std::size_t size) override {
        // Stops at the end of the range, not of the file: with a length of 100 and 90 bytes done,
        // a request for 64 gets at most 10.
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, length_ - done_));
        const std::size_t got = file_->readAt(first_ + done_, data, wanted);
        done_ += got;
        return got;
    }

private:
    std::unique_ptr<StoredFile> file_;
    std::uint64_t first_;
    std::uint64_t length_;
    std::uint64_t done_ = 0;
};

// Serves a package file or its checksum file, whole or as one range. The full answer's headers are
// set first; the range then changes the status and adds Content-Range, or leads to a 416 that
// takes over most of them.
Exchange HttpService::download(const HttpRequest& request) {
    const auto [version, name] = versionAndFile(request, "file");
    const std::optional<PackageRecord> record = repository_.findByFile(version, name);
    if (!record) {
        throw ServiceError(
            404, "no package record has the file " + (versionFolder(identityOf(version)) / name).generic_string());
    }
    // Size and bytes both come from this one open file, so the length announced belongs to the
    // file that is sent.
    std::unique_ptr<StoredFile> file = repository_.openFile(*record, name);
    // findByFile() may also match by the checksum file's name, and the record's own filename tells
    // the two apart.
    const bool isPackage = name == record->filename;
    HttpResponse response;
    response.setHeader("Content-Type", isPackage ? "application/octet-stream" : "text/plain; charset=utf-8");
    response.setHeader("Content-Disposition", attachmentDisposition(name));
    response.setHeader("Accept-Ranges", "bytes");
    response.setHeader("Cache-Control", "no-cache");
    response.setHeader("Access-Control-Expose-Headers", "Content-Disposition, Content-Range, Accept-Ranges, ETag");
    const std::uint64_t size = file->size();
    std::string checksumText;
    std::string etag;
    if (isPackage) {
        // The recorded digest serves as the tag, so a large package need not be hashed for each
        // download.
        etag = "\"" + record->sha256 + "\"";
    } else {
        // A checksum file is one line: read whole, it is tagged by its own digest.
        checksumText.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxChecksumFileBytes)));
        std::size_t got = 0;
        while (got < checksumText.size()) {
            const std::size_t n = file->readAt(got, checksumText.data() + got, checksumText.size() - got);
            // One read may give fewer bytes than asked for, hence the loop; zero means the file
            // ended early, and the text is then cut to what was read.
            if (n == 0) break;
            got += n;
        }
        checksumText.resize(got);
        Sha256 hash;
        hash.update(checksumText);
        etag = "\"" + hash.finishHex() + "\"";
    }
    response.setHeader("ETag", etag);
    // For a checksum file the length is that of the text in hand, so that the range and
    // Content-Range agree with the bytes sent below.
    const std::uint64_t length = isPackage ? size : checksumText.size();
    // A resume asks for the rest only of the file it began with.
    const std::optional<std::string_view> ifRange = request.header("If-Range");
    // If-Range must equal the quoted tag exactly. Any other value, a date included, drops the
    // range and sends the whole file with status 200, so a client does not join parts of two
    // files.
    const RangeChoice range =
        ifRange && *ifRange != etag ? RangeChoice{} : chooseRange(request.header("Range"), length);
    std::uint64_t first = 0;
    std::uint64_t count = length;
    if (range.kind == RangeChoice::Kind::Unsatisfiable) {
        HttpResponse refusal =
            errorAnswer(416, "the range " + std::string(request.headerOr("Range")) +
                                 " is past the end of the file of " + std::to_string(length) + " bytes");
        for (const auto& [field, value] : response.headers) {
            // The refusal's body is a JSON message, so the file's type and download name would be
            // wrong for it; the tag and the caching headers still apply.
            if (field != "Content-Type" && field != "Content-Disposition") refusal.setHeader(field, value);
        }
        refusal.setHeader("Content-Range", "bytes */" + std::to_string(length));
        return answered(std::move(refusal));
    }
    if (range.kind == RangeChoice::Kind::Part) {
        first = range.first;
        // Both ends are inclusive: 100 to 199 are 100 bytes, and for a file of 1000 the header
        // reads "bytes 100-199/1000".
        count = range.last - range.first + 1;
        response.status = 206;
        response.setHeader("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                                "/" + std::to_string(length));
    }
    if (isPackage) {
        // The body source takes over the open file, which stays open for as long as the response
        // holds the source.
        response.source = std::make_shared<StoredFileBody>(std::move(file), first, count);
    } else {
        response.body = checksumText.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
    }
    return answered(std::move(response));
}

Exchange HttpService::remove(const HttpRequest& request) {
    const auto [version, filename] = versionAndFile(request, "filename");
    PackageRecord identity = identityOf(version);
    identity.filename = filename;
    // The answer shows the record that the repository returns, with the members that the request
    // did not name.
    const PackageRecord removed = repository_.remove(identity);
    return answered(jsonAnswer(200, toJsonText(Json{{"deleted", recordToJson(removed)}}, true)));
}

Exchange HttpService::upload(const HttpRequest& request) {
    // Refuses on the announced length before any of the body is read. A missing or false length
    // gets past this, and UploadBody then counts the real bytes against the same limit.
    if (const auto length = declaredLength(request); length && *length > config_.maxUploadBytes) {
        return answered(tooLargeAnswer(config_.maxUploadBytes, length));
    }
    const auto boundary = multipartBoundary(request.headerOr("Content-Type"));
    if (!boundary) {
        return answered(errorAnswer(415, "the upload must be a multipart/form-data body with a boundary"));
    }
    // No answer yet: UploadBody gives it once the body has been read.
    return Exchange{std::nullopt, std::make_unique<UploadBody>(repository_, *boundary, config_.maxUploadBytes)};
}

Exchange HttpService::sync(const HttpRequest& request) {
    // A length of exactly kMaxSyncBody is let through, as in SyncBody::receive().
    if (const auto length = declaredLength(request); length && *length > kMaxSyncBody) {
        return answered(errorAnswer(413, "a sync request takes no body"));
    }
    return Exchange{std::nullopt, std::make_unique<SyncBody>(syncs_, "POST /packages/sync")};
}

// Compares the whole origin, scheme and port included, with regard to case. An entry "*" matches
// any origin, so it also lets pages from anywhere send the requests that change the repository.
bool HttpService::originAllowed(std::string_view origin) const {
    return std::any_of(config_.allowedOrigins.begin(), config_.allowedOrigins.end(),
                       [&](const std::string& allowed) { return allowed == "*" || allowed == origin; });
}

// Runs on error answers too, since a page could not read the reason without these headers.
void HttpService::decorate(std::string_view origin, HttpResponse& response) const {
    const bool everyOrigin =
        std::find(config_.allowedOrigins.begin(), config_.allowedOrigins.end(), "*") != config_.allowedOrigins.end();
    if (everyOrigin) {
        response.setHeader("Access-Control-Allow-Origin", "*");
        // The answer is the same for all origins here, so it needs no Vary.
        return;
    }
    if (!origin.empty() && originAllowed(origin))
        response.setHeader("Access-Control-Allow-Origin", std::string(origin));
    // Set even when the origin is missing or not allowed: a shared cache could otherwise hand an
    // answer made for one origin to another.
    response.setHeader("Vary", "Origin");
}

}  // namespace stowbench
