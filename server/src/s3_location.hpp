#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace stowbench {

// Where the package files live in an object store: a bucket and a key
// prefix (no leading or trailing '/', empty for the bucket's root).
struct S3Location {
    std::string bucket;
    std::string prefix;

    bool operator==(const S3Location&) const = default;
};

// Reads s3://BUCKET[/PREFIX]; a trailing '/' is dropped. Each prefix segment
// must be a safe name, so keys stay within the layout. Returns the location
// or what is wrong.
[[nodiscard]] std::variant<S3Location, std::string> parseS3Uri(std::string_view uri);

// Why an endpoint URL is unusable (not http or https, no host, a query, a
// fragment or user information), or nothing when it is fine.
[[nodiscard]] std::optional<std::string> s3EndpointProblem(std::string_view url);

// The object key of a path relative to the repository root.
[[nodiscard]] std::string objectKey(const S3Location& location, std::string_view relativePath);

}  // namespace stowbench
