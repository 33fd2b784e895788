/*
 * Speaks the S3 protocol over libcurl: each operation fills a Request, perform() repeats it while
 * the store is out of reach, and performOnce() signs it and runs a single exchange on a pooled
 * handle. EngineUnavailable means no answer or a transient one, S3Error that the store refused or
 * failed the request. performOk() turns a failed status into one of these; operations to which a
 * status such as 404 has a meaning of its own call perform() and decide themselves. Threads share
 * the pool of idle handles under poolMutex_, while the state of an exchange lives on its caller's
 * stack.
 */
#include "s3_client.hpp"

#include "ascii_case.hpp"
#include "engine_unavailable.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace stowbench {
namespace {

// Beyond this an error or listing answer is no S3 answer.
constexpr std::size_t kMaxAnswerBytes = 16 << 20;
// Limits connecting only; a running transfer has no total limit, just the stall limit below.
constexpr long kConnectTimeoutSeconds = 10;
// A transfer that moves nothing for this long has failed.
constexpr long kStallSeconds = 60;
// Bounds the handles kept for reuse, not the requests running at once: a caller that finds the
// pool empty gets a new handle.
constexpr std::size_t kMaxIdleHandles = 32;
// The most one copy request may move; beyond it, a multipart copy in parts
// of kCopyPartBytes.
constexpr std::uint64_t kMaxSingleCopyBytes = 5ULL << 30;
constexpr std::uint64_t kCopyPartBytes = 1ULL << 30;
// Retries of a request while the store is out of reach: pauses drawn at
// random below a bound that doubles from the first to the longest, all of
// them within the total (a restart of the store takes seconds).
constexpr auto kFirstRetryPause = std::chrono::milliseconds(200);
constexpr auto kLongestRetryPause = std::chrono::milliseconds(3000);
constexpr auto kRetryTotal = std::chrono::seconds(20);

// Answers that say "not now" rather than "not this request".
bool transientStatus(long status) { return status == 500 || status == 502 || status == 503 || status == 504; }

// Draws between half the bound and the bound, so that clients cut off together do not all return
// together. Attempt 0 waits 100 to 200 ms, attempt 3 waits 800 to 1600 ms, and from attempt 4 on
// 3200 is capped to 3000, giving 1500 to 3000 ms. Holding the exponent at 10 keeps the shift from
// overflowing.
std::chrono::milliseconds jitteredPause(int attempt) {
    static thread_local std::mt19937 random{std::random_device{}()};
    const auto bound = std::min(kLongestRetryPause, kFirstRetryPause * (1 << std::min(attempt, 10)));
    return std::chrono::milliseconds(std::uniform_int_distribution<long>(bound.count() / 2, bound.count())(random));
}

void initCurlOnce() {
    static std::once_flag once;
    // If the initialisation throws, call_once leaves the flag unset, so the next client
    // constructed tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl failed to start");
    });
}

// The value of the header `name` (any case) if `line` is that header.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !equalsIgnoringCase(line.substr(0, colon), name)) return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    const std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::string_view();
    value.remove_prefix(first);
    // Header lines arrive with their line break, which is trimmed here. For "ETag: \r\n" nothing
    // but trimmed characters remains: find_last_not_of gives npos, npos + 1 wraps to 0, and the
    // result is empty.
    return value.substr(0, value.find_last_not_of(" \t\r\n") + 1);
}

}  // namespace

void S3Client::append(Slist& list, const std::string& header) {
    // On failure libcurl returns null and leaves the old list intact, still owned by `list`.
    curl_slist* grown = curl_slist_append(list.get(), header.c_str());
    if (!grown) throw std::bad_alloc();
    (void)list.release();
    // The grown list starts with the old nodes, so the old pointer had to be released first;
    // otherwise reset() would free the nodes it is about to own.
    list.reset(grown);
}

// One request as its operation describes it. `body` and `consume` only refer to the caller's data,
// which must outlive the call to perform(), retries included.
struct S3Client::Request {
    enum class Method { Get, Head, Put, Post, Delete };
    Method method = Method::Get;
    std::string key;  // empty: the bucket itself
    S3QueryPairs query;
    std::string_view body;
    const char* contentType = nullptr;
    std::vector<std::string> extraHeaders;  // "Name: value", all signed
    // Receives the body of a successful answer; without it the body is kept.
    const std::function<void(std::string_view)>* consume = nullptr;

    [[nodiscard]] const char* methodName() const {
        // Indexed by the enum's value, so the names must stay in the order of Method.
        static constexpr const char* kNames[] = {"GET", "HEAD", "PUT", "POST", "DELETE"};
        return kNames[static_cast<int>(method)];
    }
};

S3Client::S3Client(S3Config config) : config_(std::move(config)) { initCurlOnce(); }

S3Client::~S3Client() = default;

S3Client::Handle S3Client::takeHandle() {
    {
        const std::scoped_lock lock(poolMutex_);
        if (!idle_.empty()) {
            // The handle returned last is taken first, as its connection is the likeliest to be
            // still open. The reset clears all options, among them pointers into the finished
            // exchange's stack, but keeps live connections.
            Handle handle = std::move(idle_.back());
            idle_.pop_back();
            curl_easy_reset(handle.get());
            return handle;
        }
    }
    Handle handle(curl_easy_init());
    if (!handle) throw std::runtime_error("libcurl could not create a handle");
    return handle;
}

void S3Client::returnHandle(Handle handle) {
    const std::scoped_lock lock(poolMutex_);
    // Above the limit the handle is not stored and is freed with the parameter.
    if (idle_.size() < kMaxIdleHandles) idle_.push_back(std::move(handle));
}

// Repeats a request after a transient status or a failed exchange until an answer is final or the
// next pause would end past the deadline. The deadline decides only whether another try starts; it
// does not cut short one that is running. An exception from the caller's `consume` arrives as a
// plain runtime_error and passes through without a retry.
S3Client::Response S3Client::perform(const Request& request) {
    // POST creates or completes a multipart upload: running it twice is no
    // repetition of the same effect.
    const bool idempotent = request.method != Request::Method::Post;
    // A copy, so that `consume` can be wrapped without touching the caller's request.
    Request attempt = request;
    bool delivered = false;  // some of the body has gone to the caller: no going back
    const std::function<void(std::string_view)> counting = [&](std::string_view bytes) {
        // Set before the call, so that a consumer that throws midway also counts as having
        // received bytes.
        delivered = true;
        (*request.consume)(bytes);
    };
    if (request.consume) attempt.consume = &counting;
    const auto deadline = std::chrono::steady_clock::now() + kRetryTotal;
    for (int tries = 0;; ++tries) {
        try {
            Response response = performOnce(attempt);
            if (!transientStatus(response.status)) return response;
            // The caller turns the last such answer into EngineUnavailable.
            const auto pause = jitteredPause(tries);
            if (!idempotent || delivered || std::chrono::steady_clock::now() + pause > deadline) return response;
            std::this_thread::sleep_for(pause);
        } catch (const S3Error& e) {
            // No answer at all: refused, reset, timed out.
            const auto pause = jitteredPause(tries);
            // The same test as for a transient answer, but there is no response to return here, so
            // running out of tries has to throw.
            if (!idempotent || delivered || std::chrono::steady_clock::now() + pause > deadline) {
                throw EngineUnavailable(Engine::ObjectStore, e.what());
            }
            std::this_thread::sleep_for(pause);
        }
    }
}

// What one exchange's callbacks share with it.
struct S3Client::Transfer {
    CURL* curl;
    // Receives the body of a successful answer; without it the body is kept.
    const std::function<void(std::string_view)>* consume;
    Response* response;
    std::string_view toSend;
    std::string callbackError;  // why `consume` stopped the transfer

    static std::size_t send(char* buffer, std::size_t size, std::size_t count, void* data) {
        auto* t = static_cast<Transfer*>(data);
        // Hands over at most one buffer and shortens the view by as much; once the view is empty
        // it returns 0, which tells libcurl that the body is complete. A retry builds a new
        // Transfer and so starts again from the first byte.
        const std::size_t n = std::min(size * count, t->toSend.size());
        std::memcpy(buffer, t->toSend.data(), n);
        t->toSend.remove_prefix(n);
        return n;
    }

    // A successful answer's body goes to `consume`; any other is kept (up to
    // a bound) for its error code.
    static std::size_t receive(char* bytes, std::size_t size, std::size_t count, void* data) {
        auto* t = static_cast<Transfer*>(data);
        const std::size_t n = size * count;
        long status = 0;
        // The status is known by now, since the headers come before the first byte of the body.
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status < 300 && t->consume) {
            try {
                (*t->consume)(std::string_view(bytes, n));
            } catch (const std::exception& e) {
                // An exception must not unwind through libcurl's C code. The text is kept, and
                // returning fewer bytes than were given makes libcurl abort; performOnce() then
                // throws with that text.
                t->callbackError = e.what();
                return 0;
            }
            return n;
        }
        if (t->response->body.size() + n > kMaxAnswerBytes) return 0;
        t->response->body.append(bytes, n);
        return n;
    }

    static std::size_t receiveHeader(char* bytes, std::size_t size, std::size_t count, void* data) {
        auto* t = static_cast<Transfer*>(data);
        if (const auto etag = headerValue(std::string_view(bytes, size * count), "ETag")) {
            t->response->etag = std::string(*etag);
        }
        // libcurl calls this for every header line, and any other count would abort the transfer.
        return size * count;
    }
};

// The bucket goes into the path, not the host name. Without a key the URL addresses the bucket
// itself, which is what the listings need.
std::string S3Client::urlOf(const Request& request) const {
    std::string url = config_.endpoint + "/" + percentEncodeStrict(config_.bucket);
    if (!request.key.empty()) url += "/" + encodeKeyPath(request.key);
    if (!request.query.empty()) url += "?" + canonicalQuery(request.query);
    return url;
}

void S3Client::sign(CURL* curl, const Request& request, Slist& headers) const {
    // The body is not hashed: uploads stream, and the gateway insists on
    // this header when the payload is unsigned. libcurl 7.88 signs every
    // header given here, including the empty ones that only remove a
    // default, so this list holds real values only.
    append(headers, "x-amz-content-sha256: UNSIGNED-PAYLOAD");
    if (request.contentType) append(headers, std::string("Content-Type: ") + request.contentType);
    for (const std::string& header : request.extraHeaders) append(headers, header);
    // libcurl keeps only the pointer to this list, so performOnce() owns it until the transfer is
    // over.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // libcurl copies the strings it is given.
    curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, ("aws:amz:" + config_.region + ":s3").c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, config_.accessKey.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, config_.secretKey.c_str());
}

// Sets the method and, for POST and PUT, where the body comes from. Neither body is copied: POST
// reads it straight from `request.body`, PUT pulls it through Transfer::send, so both must live
// until the transfer ends.
void S3Client::setMethod(CURL* curl, const Request& request, Transfer& transfer) {
    using Method = Request::Method;
    switch (request.method) {
        case Method::Get:
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            break;
        case Method::Head:
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
            break;
        case Method::Delete:
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
        case Method::Post:
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            // The length is given explicitly because a string_view need not end in a null byte.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            break;
        case Method::Put:
            curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Transfer::send);
            break;
    }
}

// Runs exactly one exchange and returns whatever status came back, errors included. It throws only
// when the exchange itself failed: S3Error with status 0 for a transport failure, which perform()
// may retry, or runtime_error when `consume` stopped it.
S3Client::Response S3Client::performOnce(const Request& request) {
    Handle handle = takeHandle();
    CURL* curl = handle.get();
    Response response;
    Transfer transfer{curl, request.consume, &response, request.body, {}};
    const std::string url = urlOf(request);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    Slist headers;
    sign(curl, request, headers);
    setMethod(curl, request, transfer);
    // Keeps libcurl from using signals for its timeouts, which would not work in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Together with the time below: under 1 byte per second for 60 seconds ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::receive);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::receiveHeader);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl reports -1 when the answer named no length; contentLength then keeps its initial
    // value.
    if (length >= 0) response.contentLength = static_cast<std::uint64_t>(length);
    if (code != CURLE_OK) {
        const std::string what = describe(request);
        if (!transfer.callbackError.empty()) throw std::runtime_error(what + ": " + transfer.callbackError);
        throw S3Error(what + ": " + (errorText[0] ? errorText : curl_easy_strerror(code)), 0, "");
    }
    // Reached only after a completed exchange. On a failure the handle is destroyed instead, and
    // its connection with it.
    returnHandle(std::move(handle));
    return response;
}

std::string S3Client::describe(const Request& request) const {
    return std::string("object store: ") + request.methodName() + " " + config_.bucket +
           (request.key.empty() ? "" : "/" + request.key);
}

// Builds the message from the status and whatever code and text the error body holds. Transient
// statuses get here once perform() has given up on them, and become EngineUnavailable.
void S3Client::fail(const Request& request, const Response& response) const {
    const S3ErrorBody error = parseErrorBody(response.body);
    std::string message = describe(request) + " answered " + std::to_string(response.status);
    if (!error.code.empty()) message += " " + error.code;
    if (!error.message.empty()) message += ": " + error.message;
    if (transientStatus(response.status)) throw EngineUnavailable(Engine::ObjectStore, message);
    throw S3Error(message, response.status, error.code);
}

S3Client::Response S3Client::performOk(const Request& request) {
    Response response = perform(request);
    if (!succeeded(response)) fail(request, response);
    return response;
}

// Asks for a listing of at most one object, which tests endpoint, credentials, bucket and the
// right to list in a single request. A transient answer says nothing about the configuration and
// is reported as EngineUnavailable.
void S3Client::checkBucketAccess() {
    Request request;
    request.query = {{"list-type", "2"}, {"max-keys", "1"}};
    const Response response = perform(request);
    if (succeeded(response)) return;
    if (transientStatus(response.status)) fail(request, response);
    const S3ErrorBody error = parseErrorBody(response.body);
    std::string reason;
    // The error code is looked at before the status: wrong credentials also come with a 403, and
    // would otherwise be reported as a missing permission.
    if (error.code == "InvalidAccessKeyId" || error.code == "SignatureDoesNotMatch") {
        reason = "the object store refused the credentials in AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY";
    } else if (error.code == "NoSuchBucket") {
        reason = "the bucket \"" + config_.bucket + "\" does not exist";
    } else if (response.status == 403) {
        reason = "these credentials may not list the bucket \"" + config_.bucket + "\"";
    } else {
        reason = "the object store answered " + std::to_string(response.status);
    }
    if (!error.code.empty()) reason += " (" + error.code + ")";
    throw S3Error("cannot use the object store at " + config_.endpoint + ": " + reason, response.status, error.code);
}

void S3Client::putObject(const std::string& key, std::string_view body) {
    Request request;
    request.method = Request::Method::Put;
    request.key = key;
    request.body = body;
    request.contentType = "application/octet-stream";
    performOk(request);
}

std::optional<std::uint64_t> S3Client::headObject(const std::string& key) {
    Request request;
    request.method = Request::Method::Head;
    request.key = key;
    const Response response = perform(request);
    // A missing object is an answer here, not an error. Other failures are described by their
    // status alone, as a HEAD answer has no body to hold a code.
    if (response.status == 404) return std::nullopt;
    if (!succeeded(response)) fail(request, response);
    return response.contentLength;
}

// Streams the object to `consume` piece by piece. Once a piece has been passed on the request is
// not repeated, so no byte arrives twice; if the transfer then breaks off, the caller is left with
// the beginning of the object and an exception.
void S3Client::getObject(const std::string& key, const std::function<void(std::string_view)>& consume) {
    Request request;
    request.key = key;
    request.consume = &consume;
    performOk(request);
}

void S3Client::getObjectRange(const std::string& key, std::uint64_t first, std::uint64_t count,
                              const std::function<void(std::string_view)>& consume) {
    // An empty range cannot be written in the header, whose end is inclusive: first 100 and count
    // 50 give bytes=100-149, but count 0 would end before it starts.
    if (count == 0) return;
    Request request;
    request.key = key;
    request.extraHeaders = {"Range: bytes=" + std::to_string(first) + "-" + std::to_string(first + count - 1)};
    request.consume = &consume;
    performOk(request);
}

void S3Client::deleteObject(const std::string& key) {
    Request request;
    request.method = Request::Method::Delete;
    request.key = key;
    const Response response = perform(request);
    // 404 counts as success: the object is gone either way, for instance when a retry follows a
    // deletion whose answer was lost.
    if (response.status != 404 && !succeeded(response)) fail(request, response);
}

std::string S3Client::copySource(const std::string& sourceKey) const {
    return "x-amz-copy-source: /" + percentEncodeStrict(config_.bucket) + "/" + encodeKeyPath(sourceKey);
}

// Copies inside the store, without the bytes passing through this process. `size` must be the
// source's size: it picks between one request and a multipart copy, and sets the ranges of the
// parts.
void S3Client::copyObject(const std::string& sourceKey, const std::string& targetKey, std::uint64_t size) {
    Request request;
    request.method = Request::Method::Put;
    request.key = targetKey;
    request.extraHeaders = {copySource(sourceKey)};
    if (size <= kMaxSingleCopyBytes) {
        // A copy may fail after its 200 has been sent; the body tells.
        const Response response = performOk(request);
        if (const S3ErrorBody error = parseErrorBody(response.body); !error.code.empty()) {
            throw S3Error(describe(request) + " failed: " + error.code + " " + error.message, 200, error.code);
        }
        return;
    }
    const std::string uploadId = createMultipartUpload(targetKey);
    try {
        std::vector<std::string> etags;
        for (std::uint64_t first = 0; first < size; first += kCopyPartBytes) {
            // Both ends are inclusive. A source of 5 GiB and 1 byte takes six parts: five of 1
            // GiB, then the single byte 5368709120-5368709120.
            const std::uint64_t last = std::min(size, first + kCopyPartBytes) - 1;
            // Parts count from 1, in the order of `etags`. Method and key stay as set above; query
            // and headers are replaced for each part.
            request.query = {{"partNumber", std::to_string(etags.size() + 1)}, {"uploadId", uploadId}};
            request.extraHeaders = {copySource(sourceKey), "x-amz-copy-source-range: bytes=" + std::to_string(first) +
                                                               "-" + std::to_string(last)};
            // For a copied part the ETag comes in the answer's body, not in a header as in
            // uploadPart().
            etags.push_back(parseCopyPartResult(performOk(request).body));
        }
        completeMultipartUpload(targetKey, uploadId, etags);
    } catch (...) {
        try {
            // Parts of an unfinished upload stay stored until it is completed or aborted.
            abortMultipartUpload(targetKey, uploadId);
        } catch (const std::exception&) {
            // The first failure is the one worth reporting.
        }
        throw;
    }
}

// Returns the upload id that the parts, the completion and the abort must name. Being a POST it is
// tried once, since a repeat could open a second upload. The content type given here is that of
// the finished object.
std::string S3Client::createMultipartUpload(const std::string& key) {
    Request request;
    request.method = Request::Method::Post;
    request.key = key;
    request.query = {{"uploads", ""}};
    request.contentType = "application/octet-stream";
    return parseInitiateMultipartUpload(performOk(request).body);
}

std::string S3Client::uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                                 std::string_view body) {
    Request request;
    request.method = Request::Method::Put;
    request.key = key;
    request.query = {{"partNumber", std::to_string(partNumber)}, {"uploadId", uploadId}};
    request.body = body;
    Response response = performOk(request);
    // Completion has to list each part's ETag, so a part without one is useless and is reported at
    // once. Sending the same part number again replaces the part, which is why a retry does no
    // harm.
    if (response.etag.empty()) {
        throw S3Error("object store: part " + std::to_string(partNumber) + " of " + key + " came back without an ETag",
                      response.status, "");
    }
    return response.etag;
}

void S3Client::completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                       const std::vector<std::string>& etags) {
    // A local that has to outlive performOk(), because the request only views it.
    const std::string body = completeMultipartUploadBody(etags);
    Request request;
    request.method = Request::Method::Post;
    request.key = key;
    request.query = {{"uploadId", uploadId}};
    request.body = body;
    request.contentType = "application/xml";
    // S3 may answer 200 and still report a failure in the body.
    const Response response = performOk(request);
    if (const S3ErrorBody error = parseErrorBody(response.body); !error.code.empty()) {
        throw S3Error("object store: completing " + key + " failed: " + error.code + " " + error.message, 200,
                      error.code);
    }
}

void S3Client::abortMultipartUpload(const std::string& key, const std::string& uploadId) {
    Request request;
    request.method = Request::Method::Delete;
    request.key = key;
    // The upload id makes this delete the upload; without it the same request would delete the
    // object stored under `key`.
    request.query = {{"uploadId", uploadId}};
    const Response response = perform(request);
    if (response.status != 404 && !succeeded(response)) fail(request, response);  // 404: already gone
}

S3MultipartPage S3Client::listMultipartUploads(const std::string& prefix, const std::optional<std::string>& keyMarker,
                                               const std::optional<std::string>& uploadIdMarker) {
    Request request;
    request.query = {{"uploads", ""}, {"prefix", prefix}};
    // The markers continue a listing after the previous page; without them it starts at the
    // beginning.
    if (keyMarker) request.query.emplace_back("key-marker", *keyMarker);
    if (uploadIdMarker) request.query.emplace_back("upload-id-marker", *uploadIdMarker);
    return parseListMultipartUploads(performOk(request).body);
}

// Returns a single page of at most `maxKeys` entries. To go on, the caller passes the previous
// page's token as `continuation`, with the same prefix.
S3ListPage S3Client::listObjects(const std::string& prefix, const std::optional<std::string>& continuation,
                                 int maxKeys) {
    Request request;
    request.query = {{"list-type", "2"}, {"max-keys", std::to_string(maxKeys)}, {"prefix", prefix}};
    if (continuation) request.query.emplace_back("continuation-token", *continuation);
    return parseListObjectsV2(performOk(request).body);
}

}  // namespace stowbench
