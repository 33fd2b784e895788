#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

// Checks on a request head that decide how its body is framed and whom it
// addresses, before any body byte is read. Plain functions over the head's
// text, apart from any HTTP library.

// Why a head cannot be served: the status and the reason for the answer.
struct FramingFault {
    int status;
    std::string reason;
};

// The values of every Transfer-Encoding field, in order, and the number of
// Host fields. Only chunked is understood: chunked anywhere but last is 400
// (where the body ends could not be found), any other coding 501 (the body
// could not be read), two Host fields 400 (which one the rules apply to is
// unclear).
[[nodiscard]] std::optional<FramingFault> checkFraming(const std::vector<std::string_view>& transferEncodings,
                                                       std::size_t hostFields);

// A target in absolute form (http://host:port/path?query) as the authority
// it names and the origin-form target (/path?query) the routes know.
struct AbsoluteTarget {
    std::string authority;
    std::string target;
};
[[nodiscard]] std::optional<AbsoluteTarget> splitAbsoluteTarget(std::string_view target);

// The value of the first field `name` in the raw bytes of a head that could
// not be parsed (they may start at any line and be cut anywhere): for the
// CORS header of the answer to it. Nothing when the field is absent or its
// line incomplete.
[[nodiscard]] std::optional<std::string> rawFieldValue(std::string_view head, std::string_view name);

// What a chunked body's unparsed bytes that outgrew their budget were: a
// chunk line (size and extensions) or the trailer section after the last
// chunk. `pending` starts where the parser stopped.
enum class PendingChunkPart { ChunkLine, Trailers };
[[nodiscard]] PendingChunkPart classifyPendingChunkBytes(std::string_view pending);

}  // namespace stowbench
