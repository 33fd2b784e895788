/*
 * Checks the command-line settings that say where the object store is, and builds object keys from
 * them. The URI is split into bucket and prefix, each part is checked, and the first problem comes
 * back as a failure that quotes the whole input. Key building relies on the prefix having no slash
 * at either end, which parsing ensures.
 */
#include "s3_location.hpp"

#include "path_segment.hpp"

#include <algorithm>

namespace stowbench {
namespace {

constexpr std::string_view kScheme = "s3://";

// The rules every S3 implementation accepts for path-style bucket names.
std::optional<std::string> badBucketReason(std::string_view bucket) {
    if (bucket.size() < 3 || bucket.size() > 63) return "must be 3 to 63 characters long";
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    };
    if (!std::all_of(bucket.begin(), bucket.end(), allowed)) {
        return "may hold only lower-case letters, digits, '-' and '.'";
    }
    // Testing for the two punctuation marks is enough here, because the check above has already
    // limited the characters to letters, digits, '-' and '.'. The length check before that makes
    // front() and back() valid.
    const auto alnum = [](char c) { return c != '-' && c != '.'; };
    if (!alnum(bucket.front()) || !alnum(bucket.back())) return "must begin and end with a letter or digit";
    return std::nullopt;
}

}  // namespace

Result<S3Location> parseS3Uri(std::string_view uri) {
    const std::string quoted = "\"" + std::string(uri) + "\"";
    if (!uri.starts_with(kScheme)) return Failure{"--store needs s3://BUCKET[/PREFIX], got " + quoted};
    std::string_view rest = uri.substr(kScheme.size());
    while (rest.ends_with('/')) rest.remove_suffix(1);
    S3Location location;
    const std::size_t slash = rest.find('/');
    location.bucket = std::string(rest.substr(0, slash));
    if (const auto reason = badBucketReason(location.bucket)) {
        return Failure{"--store: the bucket name in " + quoted + " " + *reason};
    }
    if (slash == std::string_view::npos) return location;
    std::string_view prefix = rest.substr(slash + 1);
    for (std::string_view segments = prefix; !segments.empty();) {
        const std::size_t end = segments.find('/');
        const std::string_view segment = segments.substr(0, end);
        if (const auto safe = checkSegment(segment); !safe) {
            return Failure{"--store: a prefix segment in " + quoted + " is " + safe.reason()};
        }
        segments = end == std::string_view::npos ? std::string_view() : segments.substr(end + 1);
        if (end != std::string_view::npos && segments.empty()) {
            return Failure{"--store: empty prefix segment in " + quoted};
        }
    }
    location.prefix = std::string(prefix);
    return location;
}

Result<void> checkS3Endpoint(std::string_view url) {
    std::string_view rest = url;
    if (!(rest.starts_with("http://") || rest.starts_with("https://"))) {
        return Failure{"--s3-endpoint needs an http:// or https:// URL, got \"" + std::string(url) + "\""};
    }
    rest.remove_prefix(rest.find("://") + 3);
    if (rest.empty() || rest.front() == '/' || rest.find_first_of("?#@ ") != std::string_view::npos) {
        return Failure{"--s3-endpoint needs scheme://host[:port][/path] and nothing else, got \"" + std::string(url) +
                       "\""};
    }
    return {};
}

std::string objectKey(const S3Location& location, std::string_view relativePath) {
    // An empty prefix must add no '/', or the key would start with an empty segment.
    if (location.prefix.empty()) return std::string(relativePath);
    return location.prefix + "/" + std::string(relativePath);
}

}  // namespace stowbench
