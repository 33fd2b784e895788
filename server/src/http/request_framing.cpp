#include "request_framing.hpp"

#include "ascii_case.hpp"

namespace stowbench {
namespace {

constexpr std::string_view kSpaces = " \t";

std::string_view trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

// The coding's name without its parameters (gzip;q=1 is gzip).
std::string_view codingName(std::string_view item) { return trim(item.substr(0, item.find(';'))); }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::optional<FramingFault> checkFraming(const std::vector<std::string_view>& transferEncodings,
                                         std::size_t hostFields) {
    if (hostFields > 1) return FramingFault{400, "bad request: more than one Host field"};
    std::vector<std::string_view> codings;
    for (const std::string_view field : transferEncodings) {
        std::size_t at = 0;
        while (at <= field.size()) {
            const std::size_t comma = std::min(field.find(',', at), field.size());
            // Empty list items are allowed and mean nothing.
            if (const std::string_view name = codingName(field.substr(at, comma - at)); !name.empty()) {
                codings.push_back(name);
            }
            at = comma + 1;
        }
    }
    if (transferEncodings.empty()) return std::nullopt;
    // The framing first: with chunked anywhere but last, where the body ends
    // cannot be known, whatever the other codings are.
    for (std::size_t i = 0; i + 1 < codings.size(); ++i) {
        if (equalsIgnoringCase(codings[i], "chunked")) {
            return FramingFault{400, "bad request: chunked must be the last transfer coding, and only once"};
        }
    }
    for (const std::string_view coding : codings) {
        if (!equalsIgnoringCase(coding, "chunked")) {
            return FramingFault{501, "transfer coding \"" + std::string(coding) +
                                         "\" is not supported; send the body as it is or chunked"};
        }
    }
    if (codings.empty()) return FramingFault{400, "bad request: Transfer-Encoding names no coding"};
    return std::nullopt;
}

std::optional<AbsoluteTarget> splitAbsoluteTarget(std::string_view target) {
    std::size_t schemeEnd = 0;
    if (startsWithIgnoringCase(target, "http://")) {
        schemeEnd = 7;
    } else if (startsWithIgnoringCase(target, "https://")) {
        schemeEnd = 8;
    } else {
        return std::nullopt;
    }
    const std::string_view rest = target.substr(schemeEnd);
    const std::size_t pathStart = std::min(rest.find_first_of("/?"), rest.size());
    std::string_view authority = rest.substr(0, pathStart);
    // User information has no place in a request target; the host follows it.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string path(rest.substr(pathStart));
    if (path.empty() || path.front() != '/') path.insert(0, "/");
    return AbsoluteTarget{std::string(authority), std::move(path)};
}

std::optional<std::string> rawFieldValue(std::string_view head, std::string_view name) {
    // The parser may have taken the request line and some fields already, so
    // the bytes may start at any line; a request line never reads as a field.
    std::size_t start = 0;
    while (start < head.size()) {
        const std::size_t end = head.find('\n', start);
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view line = head.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) return std::nullopt;  // the end of the head
        if (line.size() > name.size() && line[name.size()] == ':' &&
            equalsIgnoringCase(line.substr(0, name.size()), name)) {
            const std::string_view value = trim(line.substr(name.size() + 1));
            // A bare CR inside a line makes it no field at all: nothing from it
            // may be echoed into an answer's head.
            if (value.find('\r') != std::string_view::npos) return std::nullopt;
            return std::string(value);
        }
        start = end + 1;
    }
    return std::nullopt;
}

PendingChunkPart classifyPendingChunkBytes(std::string_view pending) {
    // The line break that ends the previous chunk's data may still lead.
    if (pending.starts_with("\r\n")) pending.remove_prefix(2);
    // A chunk line is parsed as soon as its line ends, so a pending line
    // break means the last chunk's line is through and its trailers are not.
    return pending.find('\n') == std::string_view::npos ? PendingChunkPart::ChunkLine : PendingChunkPart::Trailers;
}

}  // namespace stowbench
