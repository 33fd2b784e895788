#pragma once

#include "result.hpp"

#include <string>
#include <string_view>

namespace stowbench {

// Where the package files live in an object store: a bucket and a key
// prefix (no leading or trailing '/', empty for the bucket's root).
struct S3Location {
    std::string bucket;
    std::string prefix;

    bool operator==(const S3Location&) const = default;
};

// Reads s3://BUCKET[/PREFIX]; a trailing '/' is dropped. Each prefix segment
// must be a safe name, so keys stay within the layout. Gives the location
// or fails saying what is wrong.
[[nodiscard]] Result<S3Location> parseS3Uri(std::string_view uri);

// Passes an endpoint URL with a scheme of http or https and a host, and
// fails one with a query, a fragment or user information.
[[nodiscard]] Result<void> checkS3Endpoint(std::string_view url);

// The object key of a path relative to the repository root.
[[nodiscard]] std::string objectKey(const S3Location& location, std::string_view relativePath);

}  // namespace stowbench
