#pragma once

#include "s3_encoding.hpp"
#include "s3_xml.hpp"

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

struct S3Config {
    std::string endpoint;  // scheme://host[:port][/path]; requests go path-style below it
    std::string bucket;
    std::string accessKey;
    std::string secretKey;
    std::string region = "us-east-1";
};

// A request the object store refused or that never reached it. The message
// names the method and the key, never the credentials.
class S3Error : public std::runtime_error {
public:
    S3Error(const std::string& message, long status, std::string code)
        : std::runtime_error(message), status_(status), code_(std::move(code)) {}
    [[nodiscard]] long status() const { return status_; }  // 0: no answer
    [[nodiscard]] const std::string& code() const { return code_; }

private:
    long status_;
    std::string code_;
};

// The S3 requests the server needs, signed with signature version 4 by
// libcurl. Safe to use from several threads: each request takes an idle
// handle from a small pool, so connections are reused.
//
// A store that restarts or throttles (no connection, a reset, 500, 502, 503
// SlowDown, 504) gets each idempotent request again after a growing, random
// pause, for a bounded time in all; after that, or for a request that must
// not run twice, the failure is EngineUnavailable.
class S3Client {
public:
    explicit S3Client(S3Config config);
    ~S3Client();
    S3Client(const S3Client&) = delete;
    S3Client& operator=(const S3Client&) = delete;

    // Throws S3Error with a clear reason when the bucket cannot be reached
    // with these credentials.
    void checkBucketAccess();

    void putObject(const std::string& key, std::string_view body);
    // The object's size, or nothing when there is no such object.
    [[nodiscard]] std::optional<std::uint64_t> headObject(const std::string& key);
    // Streams the object's bytes to `consume`.
    void getObject(const std::string& key, const std::function<void(std::string_view)>& consume);
    // Streams `count` bytes of the object from `first` on to `consume`
    // (fewer when the object ends sooner).
    void getObjectRange(const std::string& key, std::uint64_t first, std::uint64_t count,
                        const std::function<void(std::string_view)>& consume);
    // Deleting a missing object is no error.
    void deleteObject(const std::string& key);

    // Copies an object within the bucket on the store's side; any size (a
    // multipart copy beyond what one request may copy).
    void copyObject(const std::string& sourceKey, const std::string& targetKey, std::uint64_t size);

    [[nodiscard]] std::string createMultipartUpload(const std::string& key);
    // Returns the part's ETag.
    [[nodiscard]] std::string uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                                         std::string_view body);
    void completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                 const std::vector<std::string>& etags);
    void abortMultipartUpload(const std::string& key, const std::string& uploadId);

    // One page of the multipart uploads below `prefix` that were neither
    // completed nor aborted, starting after the markers of the page before.
    [[nodiscard]] S3MultipartPage listMultipartUploads(const std::string& prefix,
                                                       const std::optional<std::string>& keyMarker,
                                                       const std::optional<std::string>& uploadIdMarker);

    // One page of at most `maxKeys` keys below `prefix`, in key order.
    [[nodiscard]] S3ListPage listObjects(const std::string& prefix, const std::optional<std::string>& continuation,
                                         int maxKeys = 1000);

private:
    struct Request;
    struct Response {
        long status = 0;
        std::string body;
        std::string etag;
        std::uint64_t contentLength = 0;
    };
    struct CurlCleanup {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    using Handle = std::unique_ptr<CURL, CurlCleanup>;
    struct SlistCleanup {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    using Slist = std::unique_ptr<curl_slist, SlistCleanup>;
    struct Transfer;

    [[nodiscard]] static bool succeeded(const Response& response) {
        return response.status >= 200 && response.status < 300;
    }
    [[nodiscard]] std::string describe(const Request& request) const;
    [[noreturn]] void fail(const Request& request, const Response& response) const;
    [[nodiscard]] std::string copySource(const std::string& sourceKey) const;
    // One request, tried again while the store is out of reach.
    Response perform(const Request& request);
    // One exchange: the address, the signature, the method and its body,
    // then the answer read back.
    Response performOnce(const Request& request);
    [[nodiscard]] std::string urlOf(const Request& request) const;
    // The headers to sign (kept in `headers` until the exchange ends) and
    // the credentials libcurl signs them with.
    void sign(CURL* curl, const Request& request, Slist& headers) const;
    static void setMethod(CURL* curl, const Request& request, Transfer& transfer);
    static void append(Slist& list, const std::string& header);
    Response performOk(const Request& request);
    Handle takeHandle();
    void returnHandle(Handle handle);

    const S3Config config_;
    std::mutex poolMutex_;
    std::vector<Handle> idle_;
};

}  // namespace stowbench
