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
};

// One page of a ListObjectsV2 answer.
struct S3ListPage {
    std::vector<S3ObjectEntry> objects;
    std::optional<std::string> nextContinuationToken;  // set while the listing is truncated
};

// The Code and Message of an S3 error answer; empty when the body is none.
struct S3ErrorBody {
    std::string code;
    std::string message;
};

// Readers of the object store's XML answers; each throws std::runtime_error
// naming the answer when the body is not what S3 sends.
[[nodiscard]] S3ListPage parseListObjectsV2(std::string_view xml);
[[nodiscard]] std::string parseInitiateMultipartUpload(std::string_view xml);
// The ETag of one copied part.
[[nodiscard]] std::string parseCopyPartResult(std::string_view xml);
// Never throws: an error answer may come from a proxy with any body.
[[nodiscard]] S3ErrorBody parseErrorBody(std::string_view xml) noexcept;

// The CompleteMultipartUpload request body for parts 1..n with these ETags.
[[nodiscard]] std::string completeMultipartUploadBody(const std::vector<std::string>& etags);

}  // namespace stowbench
