#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

struct S3ObjectEntry {
    std::string key;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modifiedAt = std::nullopt;  // seconds since the epoch; nothing when unreadable
};

// One page of a ListObjectsV2 answer.
struct S3ListPage {
    std::vector<S3ObjectEntry> objects;
    std::optional<std::string> nextContinuationToken;  // set while the listing is truncated
};

// A multipart upload begun and neither completed nor aborted.
struct S3MultipartUpload {
    std::string key;
    std::string uploadId;
    std::optional<std::int64_t> initiatedAt;  // seconds since the epoch; nothing when unreadable
};

// One page of a ListMultipartUploads answer.
struct S3MultipartPage {
    std::vector<S3MultipartUpload> uploads;
    // Where the next page starts while the listing is truncated.
    std::optional<std::string> nextKeyMarker;
    std::optional<std::string> nextUploadIdMarker;
};

// The Code and Message of an S3 error answer; empty when the body is none.
struct S3ErrorBody {
    std::string code;
    std::string message;
};

// Readers of the object store's XML answers; each throws std::runtime_error
// naming the answer when the body is not what S3 sends.
[[nodiscard]] S3ListPage parseListObjectsV2(std::string_view xml);
[[nodiscard]] S3MultipartPage parseListMultipartUploads(std::string_view xml);
// Seconds since the epoch of a time as S3 writes it, ISO 8601 in UTC
// ("2026-01-31T12:00:00.000Z"); nothing for any other text.
[[nodiscard]] std::optional<std::int64_t> parseS3Time(std::string_view text);
[[nodiscard]] std::string parseInitiateMultipartUpload(std::string_view xml);
// The ETag of one copied part.
[[nodiscard]] std::string parseCopyPartResult(std::string_view xml);
// Never throws: an error answer may come from a proxy with any body.
[[nodiscard]] S3ErrorBody parseErrorBody(std::string_view xml) noexcept;

// The CompleteMultipartUpload request body for parts 1..n with these ETags.
[[nodiscard]] std::string completeMultipartUploadBody(const std::vector<std::string>& etags);

}  // namespace stowbench
