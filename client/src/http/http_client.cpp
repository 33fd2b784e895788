/*
 * Runs one HTTP request at a time over a reused libcurl handle and reports the result as an
 * HttpOutcome. perform checks the address and the token's transport, sets the options, and hands
 * libcurl the callbacks, which share a Transfer: they feed the request body, gather the head and
 * body of the answer, and look for a cancel. Afterwards sortCode turns libcurl's code into a
 * failure kind, and perform corrects it with what the callbacks noted in the Transfer before
 * wording the error.
 */
#include "http_client.hpp"

#include "http_failure_text.hpp"
#include "server_url.hpp"
#include "stowbench_version.hpp"
#include "token_transport.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace stowbench {

namespace {

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

constexpr long kTransferBufferBytes = 1L << 20;

// Clients may be built on several threads at once, and curl_global_init is not thread-safe in
// every libcurl, so call_once lets a single thread run it while the others wait.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header names match without regard to case. The lambda takes unsigned char because tolower is
// undefined for negative values.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // Header lines arrive with their line end still on. Cutting it here is also what makes the
    // blank line after the headers come out empty.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Everything one transfer's callbacks share.
struct Transfer {
    const HttpRequest& request;
    const HttpHandlers& handlers;
    HttpOutcome& outcome;
    std::size_t bodyOffset = 0;  // into request.body when there is no reader
    // Built up line by line and copied to outcome.head by deliverHead; a new status line empties
    // it.
    HttpResponseHead pending{};  // fields of the answer now arriving
    bool headDelivered = false;
    // Set when a callback here ended the transfer on purpose, so that perform can tell this from a
    // write error of libcurl's own.
    bool handlerStopped = false;
    // The reason for either a request body that could not be read or an answer over the size
    // limit; libcurl's code tells which of the two it was.
    std::optional<std::string> bodyFailure{};
};

// Called at the blank line after the headers and again with every piece of body; the flag makes
// sure that onHead hears of an answer once. False means the handler wants no more, and the
// callbacks pass that on to libcurl.
bool deliverHead(Transfer& transfer) {
    if (transfer.headDelivered) return true;
    transfer.headDelivered = true;
    transfer.outcome.head = transfer.pending;
    if (transfer.handlers.onHead && !transfer.handlers.onHead(transfer.outcome.head)) {
        transfer.handlerStopped = true;
        return false;
    }
    return true;
}

// Gets one header line per call, not null-terminated. It must return the full length: any other
// count makes libcurl end the transfer with CURLE_WRITE_ERROR, which is how a refusal by onHead
// takes effect.
std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new answer begins: an interim 100 Continue is followed by the real one.
        transfer.pending = {};
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives
            // 404. They are copied into a string because atoi needs a terminator.
            transfer.pending.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        }
        return length;
    }
    const std::string_view field = trimmed(line);
    if (field.empty()) {
        // The blank line closes a header block. Below 200 it is an interim answer, not passed on,
        // and the next status line starts afresh.
        if (transfer.pending.status >= 200 && !deliverHead(transfer)) return 0;
        return length;
    }
    const std::size_t colon = field.find(':');
    if (colon != std::string_view::npos) {
        // A repeated name is kept as a further entry, in order of arrival; a line without a colon
        // is dropped.
        transfer.pending.headers.push_back(
            {std::string(trimmed(field.substr(0, colon))), std::string(trimmed(field.substr(colon + 1)))});
    }
    return length;
}

// With an onBody handler the bytes go to it, whatever the status, and outcome.body stays empty.
// Without one they are collected, up to kCollectedBodyLimit.
std::size_t onBodyBytes(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (!deliverHead(transfer)) return 0;
    if (transfer.handlers.onBody) {
        if (!transfer.handlers.onBody(std::string_view(data, length))) {
            transfer.handlerStopped = true;
            return 0;
        }
        return length;
    }
    // Tested before the append, so the collected body never grows past the limit.
    if (transfer.outcome.body.size() + length > kCollectedBodyLimit) {
        transfer.bodyFailure = "the answer is larger than " + std::to_string(kCollectedBodyLimit) + " bytes";
        transfer.handlerStopped = true;
        return 0;
    }
    transfer.outcome.body.append(data, length);
    return length;
}

// Fills libcurl's buffer with the next part of the request body, and 0 marks its end. From memory,
// a 10-byte body and room for 4 yields 4, 4, 2 and then 0, with bodyOffset keeping the place
// between calls.
std::size_t onBodyWanted(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t room = size * count;
    if (!transfer.request.bodyReader) {
        const std::size_t n = std::min(room, transfer.request.body.size() - transfer.bodyOffset);
        std::memcpy(data, transfer.request.body.data() + transfer.bodyOffset, n);
        transfer.bodyOffset += n;
        return n;
    }
    const Result<std::size_t> got = transfer.request.bodyReader(std::span<char>(data, room));
    if (!got) {
        transfer.bodyFailure = got.reason();
        // libcurl reports this abort with the same code as a cancel; bodyFailure is what lets
        // perform tell them apart.
        return CURL_READFUNC_ABORT;
    }
    return *got;
}

// libcurl calls this while a transfer waits as well as while bytes move, so a cancel is noticed
// even when the server is silent. A nonzero return ends the transfer.
int onProgress(void* user, curl_off_t receiveTotal, curl_off_t received, curl_off_t sendTotal, curl_off_t sent) {
    const auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.handlers.cancel && transfer.handlers.cancel->cancelled()) return 1;
    if (transfer.handlers.onProgress) {
        HttpProgress progress;
        progress.sent = static_cast<std::uint64_t>(sent);
        // libcurl gives 0 for a total it does not know, so the field is left unset instead of
        // claiming an empty body.
        if (sendTotal > 0) progress.sendTotal = static_cast<std::uint64_t>(sendTotal);
        progress.received = static_cast<std::uint64_t>(received);
        if (receiveTotal > 0) progress.receiveTotal = static_cast<std::uint64_t>(receiveTotal);
        transfer.handlers.onProgress(progress);
    }
    return 0;
}

std::string where(const ServerUrl& url) {
    const std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    return url.scheme + "://" + host + (url.port.empty() ? "" : ":" + url.port);
}

// How libcurl's code reads: the kind a caller acts on and, for a connection
// that gave no answer, why in plain words. `plain` is false for a code with
// no words of its own here, whose libcurl wording is then added.
struct SortedCode {
    HttpFailure failure = HttpFailure::None;
    std::optional<NoAnswerCause> cause{};
    bool plain = true;
};

SortedCode noAnswer(const NoAnswerCause cause, const bool plain = true) {
    return {.failure = failureKindOf(cause), .cause = cause, .plain = plain};
}

// Sorts on the code and on whether a connection had been made, since libcurl uses some codes both
// before and after that point. The result is a first reading: perform still changes it for failed
// body readers, write errors and cancels.
SortedCode sortCode(CURLcode code, bool connected) {
    switch (code) {
        case CURLE_OK:
            return {};
        // Also what libcurl says of an answer without an HTTP status line.
        case CURLE_UNSUPPORTED_PROTOCOL:
            if (connected) return noAnswer(NoAnswerCause::NotHttp);
            return {.failure = HttpFailure::Refused};
        case CURLE_URL_MALFORMAT:
            return {.failure = HttpFailure::Refused};
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return noAnswer(NoAnswerCause::NameNotFound);
        case CURLE_COULDNT_CONNECT:
            return noAnswer(NoAnswerCause::NotConnected);
        case CURLE_OPERATION_TIMEDOUT:
            // One code covers both time limits: before a connection it is the connect limit,
            // afterwards the low-speed limit.
            return noAnswer(connected ? NoAnswerCause::Stalled : NoAnswerCause::ConnectTimedOut);
        case CURLE_SSL_CONNECT_ERROR:
            return noAnswer(NoAnswerCause::NotSecured);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return noAnswer(NoAnswerCause::NotTrusted);
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return noAnswer(NoAnswerCause::Broken);
        case CURLE_WEIRD_SERVER_REPLY:
            return noAnswer(NoAnswerCause::NotHttp);
        case CURLE_READ_ERROR:
            return {.failure = HttpFailure::BodyFailed};
        case CURLE_ABORTED_BY_CALLBACK:
            return {.failure = HttpFailure::Cancelled};
        case CURLE_WRITE_ERROR:
            return {.failure = HttpFailure::Aborted};
        default:
            // A code without a case of its own is placed by the connection alone, and libcurl's
            // wording is added because the general text says too little.
            return noAnswer(connected ? NoAnswerCause::Broken : NoAnswerCause::NotConnected, false);
    }
}

}  // namespace

// Returns the first field of that name; later ones of the same name are reached only through
// `headers`.
std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
    for (const HttpHeader& field : headers) {
        if (sameName(field.name, name)) return field.value;
    }
    return std::nullopt;
}

struct HttpClient::Handle {
    std::unique_ptr<CURL, EasyFree> easy;
};

// The global set-up has to come before the first easy handle. Throwing when there is none means
// perform never meets a null handle.
HttpClient::HttpClient(HttpOptions options) : handle_(std::make_unique<Handle>()), options_(std::move(options)) {
    initialiseCurlOnce();
    handle_->easy.reset(curl_easy_init());
    if (!handle_->easy) throw std::runtime_error("libcurl could not make a request handle");
}

// Defaulted here, below the definition of Handle, because destroying it needs the complete type.
HttpClient::~HttpClient() = default;

// Blocks until the transfer is over. Transfer failures come back in the outcome, not as
// exceptions; an answer such as 404 is no failure and leaves `error` empty. The request and
// handlers must stay alive during the call, as libcurl and the Transfer point into them.
HttpOutcome HttpClient::perform(const HttpRequest& request, const HttpHandlers& handlers) {
    HttpOutcome outcome;
    const Result<ServerUrl> url = parseServerUrl(request.url);
    if (!url) {
        outcome.failure = HttpFailure::Refused;
        outcome.error = url.reason();
        return outcome;
    }
    if (request.bearerToken) {
        // Checked before libcurl gets the request, so a token whose transport is refused does not
        // leave this process.
        if (const Result<void> transport = checkTokenTransport(request.url); !transport) {
            outcome.failure = HttpFailure::Refused;
            outcome.error = transport.reason();
            return outcome;
        }
    }

    CURL* const easy = handle_->easy.get();
    // Keeps the connection cache, forgets the last request's settings.
    curl_easy_reset(easy);
    Transfer transfer{request, handlers, outcome};
    // Starts empty because libcurl may write nothing into it; the error text then falls back to
    // curl_easy_strerror.
    char detail[CURL_ERROR_SIZE] = {};

    HeaderList fields;
    const auto addField = [&fields](const std::string& line) {
        curl_slist* const grown = curl_slist_append(fields.get(), line.c_str());
        if (!grown) throw std::bad_alloc();
        // The grown list usually has the same head as before, so ownership is given up first;
        // reset alone would free the list it is about to hold. If the append fails, `fields` still
        // owns the old list.
        static_cast<void>(fields.release());
        fields.reset(grown);
    };
    bool hasContentType = false;
    bool hasUserAgent = false;
    for (const HttpHeader& field : request.headers) {
        hasContentType = hasContentType || sameName(field.name, "Content-Type");
        hasUserAgent = hasUserAgent || sameName(field.name, "User-Agent");
        addField(field.name + ": " + field.value);
    }
    if (!hasUserAgent) addField("User-Agent: stowbench/" + std::string(kVersionText));

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Stops libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
    // Redirects are not followed; a 3xx reaches the caller as the answer.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Never switched off: an https:// server must show a certificate this
    // system trusts, for the name it was reached by.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options_.caFile.c_str());
        // Clearing the directory makes caFile the replacement for the system's certificates, not
        // an addition to them.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connectSeconds));
    // Less than 1 byte a second for stallSeconds ends the transfer. No limit is set on the total
    // time, so a long upload may go on for as long as it moves.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallSeconds));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    // Large buffers both ways: fewer calls per byte on a fast link, the
    // difference between a body streamed at disk speed and one that is not.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kTransferBufferBytes);
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kTransferBufferBytes);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBodyBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default; without this line onProgress would not run and a cancel
    // would go unnoticed.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    if (request.bearerToken) {
        // libcurl sends it to this host only, never on to another.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
        curl_easy_setopt(easy, CURLOPT_XOAUTH2_BEARER, request.bearerToken->c_str());
    }

    const bool hasBody = request.bodyReader || !request.body.empty();
    if (request.method == "HEAD") {
        // Tells libcurl not to wait for a body, which merely renaming the method to HEAD would not
        // do. A body set on the request is not sent.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST" || hasBody) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &onBodyWanted);
        curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
        // A reader without a known length gives -1, which makes libcurl send the body in chunks
        // over HTTP/1.1. A POST without a body gets length 0.
        const curl_off_t length = request.bodyReader
                                      ? (request.bodyLength ? static_cast<curl_off_t>(*request.bodyLength) : -1)
                                      : static_cast<curl_off_t>(request.body.size());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, length);
        // libcurl would otherwise name a form-encoded body that is not one.
        if (!hasContentType) addField("Content-Type:");
        // Any other method with a body uses the POST machinery and changes just the name on the
        // request line.
        if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // Set after the last addField, since libcurl keeps the bare pointer; `fields` owns the list
    // until perform returns.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields.get());

    const CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // If the transfer broke off before the head was delivered, what had arrived of a final answer
    // is kept; failing that, libcurl's own status is used.
    if (outcome.head.status == 0 && transfer.pending.status >= 200) outcome.head = transfer.pending;
    if (outcome.head.status == 0) outcome.head.status = static_cast<int>(status);
    curl_off_t connectTime = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);

    SortedCode sorted = sortCode(code, connectTime > 0 || status > 0);
    // Both a failed body reader and a cancel end the transfer from a callback.
    if (code == CURLE_ABORTED_BY_CALLBACK && transfer.bodyFailure) sorted = {.failure = HttpFailure::BodyFailed};
    // A write error that no callback here asked for arose inside libcurl, so it counts as a broken
    // transfer and not as one ended by its receiver.
    if (code == CURLE_WRITE_ERROR && !transfer.handlerStopped) sorted = noAnswer(NoAnswerCause::Broken, false);
    // Whatever a cancel broke off on its way (a body reader, a write), the cancel is why.
    if (sorted.failure != HttpFailure::None && handlers.cancel && handlers.cancel->cancelled()) {
        sorted = {.failure = HttpFailure::Cancelled};
    }
    // A transfer that had completed keeps its answer even if the cancel was set meanwhile, because
    // the test above needs a failure to replace.
    outcome.failure = sorted.failure;

    // The buffer's text is preferred as it usually carries details of this transfer, where
    // strerror only describes the code.
    const std::string said = detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
    const std::string server = where(*url);
    switch (outcome.failure) {
        case HttpFailure::None:
            break;
        case HttpFailure::Refused:
            outcome.error = "cannot request " + request.url + ": " + said;
            break;
        case HttpFailure::Unreachable:
        case HttpFailure::Certificate:
        case HttpFailure::Interrupted:
            outcome.error =
                noAnswerText(sorted.cause.value_or(NoAnswerCause::Broken),
                             {.server = server, .stallSeconds = request.stallSeconds, .caFile = options_.caFile}) +
                (sorted.plain ? "" : " (" + said + ")");
            break;
        case HttpFailure::BodyFailed:
            outcome.error = "the request to " + server + " stopped: " + transfer.bodyFailure.value_or(said);
            break;
        case HttpFailure::Aborted:
            // Both cases ended in a write callback: bodyFailure is set for an answer over the size
            // limit, and is absent when onHead or onBody stopped it.
            outcome.error = transfer.bodyFailure ? "the answer of " + server + " was refused: " + *transfer.bodyFailure
                                                 : "the request to " + server + " was ended by its receiver";
            break;
        case HttpFailure::Cancelled:
            outcome.error = "the request to " + server + " was cancelled";
            break;
    }
    return outcome;
}

}  // namespace stowbench
