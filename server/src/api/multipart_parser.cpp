/*
 * Cuts a form body that arrives in arbitrary pieces into parts and passes them to a sink. feed()
 * appends to buffer_ and runs step() until a state needs more bytes; the states lead from the
 * preamble to the rest of a boundary line, the headers and the body, then back to the boundary
 * line until "--" closes the form. For each complete part the sink gets partBegin(), partData() as
 * often as needed and partEnd(), in that order. The first failure is kept in failed_ and answers
 * later calls. finish() has to follow the last feed(), since only it notices a body cut short.
 */
#include "multipart_parser.hpp"

#include "ascii_case.hpp"

#include <algorithm>

namespace stowbench {
namespace {

constexpr std::size_t kMaxHeaderBlock = 16 * 1024;
constexpr std::size_t kMaxPreamble = 64 * 1024;
constexpr std::size_t kMaxBoundaryLine = 256;
constexpr std::size_t kMaxParts = 64;

// The parser's own faults say so; the sink's refusals pass unchanged.
Failure malformed(std::string_view what) { return Failure{"malformed multipart body: " + std::string(what)}; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Splits `name=value; name="value"` parameters after the leading token of a
// header value. Quoted values end at the next double quote: HTML forms write
// a quote inside a name as %22, never with a backslash escape.
template <typename Visit>
Result<void> forEachParameter(std::string_view params, Visit visit) {
    // Each round takes one `;key=value`, so `params` must start at the semicolon. `; name="a;b";
    // filename=c` visits name with `a;b`, as a quoted value is searched for its closing quote
    // only, then filename with `c`. A semicolon at the end is accepted, and a key given twice is
    // visited twice. Pairs before a fault have been visited already, so callers must drop their
    // results on failure.
    while (true) {
        params = trim(params);
        if (params.empty()) return {};
        if (params.front() != ';') return malformed("malformed header parameters");
        params.remove_prefix(1);
        params = trim(params);
        if (params.empty()) return {};
        const std::size_t eq = params.find('=');
        if (eq == std::string_view::npos) return malformed("header parameter without a value");
        const std::string_view key = trim(params.substr(0, eq));
        params.remove_prefix(eq + 1);
        params = trim(params);
        std::string_view value;
        if (!params.empty() && params.front() == '"') {
            const std::size_t close = params.find('"', 1);
            if (close == std::string_view::npos) return malformed("unterminated quoted header parameter");
            value = params.substr(1, close - 1);
            params.remove_prefix(close + 1);
        } else {
            const std::size_t end = params.find(';');
            value = trim(params.substr(0, end));
            params.remove_prefix(end == std::string_view::npos ? params.size() : end);
        }
        visit(key, value);
    }
}

}  // namespace

// The media type is compared without its parameters and in either case; of several boundary
// parameters the last one counts.
std::optional<std::string> multipartBoundary(std::string_view contentType) {
    const std::size_t semi = contentType.find(';');
    if (!equalsIgnoringCase(trim(contentType.substr(0, semi)), "multipart/form-data") ||
        semi == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::string> boundary;
    const auto parsed = forEachParameter(contentType.substr(semi), [&](std::string_view key, std::string_view value) {
        if (equalsIgnoringCase(key, "boundary")) boundary = std::string(value);
    });
    // RFC 2046: 1 to 70 characters.
    if (!parsed || !boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
    return boundary;
}

// The buffer starts with a CRLF that the body did not send: the delimiter includes the line break
// before it, and a boundary on the body's very first line has none.
MultipartParser::MultipartParser(std::string boundary, MultipartSink& sink)
    : delimiter_("\r\n--" + boundary), sink_(sink), buffer_("\r\n") {}

Result<void> MultipartParser::feed(std::string_view bytes) {
    if (failed_) return *failed_;
    if (state_ == State::Epilogue) return {};
    buffer_.append(bytes);
    while (true) {
        const Result<bool> progressed = step();
        if (!progressed) {
            failed_ = Failure{progressed.reason()};
            return *failed_;
        }
        if (!*progressed) return {};
    }
}

Result<void> MultipartParser::finish() const {
    if (failed_) return *failed_;
    if (state_ != State::Epilogue) {
        // parts_ counts a part once its headers are complete, so a body cut inside the first
        // header block also reports no parts.
        return malformed(parts_ == 0 ? "multipart body holds no parts"
                                     : "multipart body ends before its closing boundary");
    }
    return {};
}

Result<bool> MultipartParser::step() {
    switch (state_) {
        case State::Preamble:
            return stepPreamble();
        case State::AfterDelimiter:
            return stepAfterDelimiter();
        case State::Headers:
            return stepHeaders();
        case State::Body:
            return stepBody();
        case State::Epilogue:
            buffer_.clear();
            return false;
    }
    return false;
}

Result<bool> MultipartParser::stepPreamble() {
    const std::size_t at = buffer_.find(delimiter_);
    if (at == std::string::npos) {
        // The last delimiter_.size() - 1 bytes may be the start of a delimiter split between two
        // feeds, so they stay; only dropped bytes count towards kMaxPreamble.
        const std::size_t keep = std::min(buffer_.size(), delimiter_.size() - 1);
        preambleBytes_ += buffer_.size() - keep;
        buffer_.erase(0, buffer_.size() - keep);
        if (preambleBytes_ > kMaxPreamble) return malformed("multipart boundary not found in the body");
        return false;
    }
    buffer_.erase(0, at + delimiter_.size());
    state_ = State::AfterDelimiter;
    return true;
}

Result<bool> MultipartParser::stepAfterDelimiter() {
    // Two bytes decide between the closing "--" and another part; with fewer the choice must wait.
    if (buffer_.size() < 2) return false;
    if (buffer_.compare(0, 2, "--") == 0) {
        if (parts_ == 0) return malformed("multipart body holds no parts");
        state_ = State::Epilogue;
        buffer_.clear();
        return false;
    }
    // A line that merely starts with the boundary, such as `--XYZ` for the boundary `XY`, leaves
    // `Z` here and is refused rather than taken for body data.
    const std::size_t eol = buffer_.find("\r\n");
    if (eol == std::string::npos) {
        if (buffer_.size() > kMaxBoundaryLine) return malformed("malformed multipart boundary line");
        return false;
    }
    // Only transport padding may follow a boundary on its line.
    if (!trim(std::string_view(buffer_).substr(0, eol)).empty()) return malformed("malformed multipart boundary line");
    buffer_.erase(0, eol + 2);
    state_ = State::Headers;
    return true;
}

Result<bool> MultipartParser::stepHeaders() {
    // A part without headers starts with the blank line at once.
    const bool noHeaders = buffer_.compare(0, 2, "\r\n") == 0;
    // Parsing the empty block of a part without headers then fails for want of a
    // Content-Disposition, so such a part does not reach the sink.
    const std::size_t end = noHeaders ? 0 : buffer_.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (buffer_.size() > kMaxHeaderBlock) return malformed("multipart part headers are too large");
        return false;
    }
    // A block that came whole in one feed skips the check above, so its length is tested here too.
    if (end > kMaxHeaderBlock) return malformed("multipart part headers are too large");
    if (++parts_ > kMaxParts) return malformed("multipart body holds too many parts");
    // A copy, because the erase below would leave a view into buffer_ pointing at other bytes.
    const std::string block = buffer_.substr(0, end);
    buffer_.erase(0, noHeaders ? 2 : end + 4);
    if (const auto parsed = parseHeaders(block); !parsed) return Failure{parsed.reason()};
    state_ = State::Body;
    return true;
}

Result<bool> MultipartParser::stepBody() {
    const std::size_t at = buffer_.find(delimiter_);
    if (at == std::string::npos) {
        // Keep what could be the start of a delimiter; hand on the rest.
        const std::size_t keep = std::min(buffer_.size(), delimiter_.size() - 1);
        // With the boundary `XY` the delimiter has six bytes and five are kept: `hello!` emits `h`
        // and holds `ello!` until more arrives.
        const std::size_t emit = buffer_.size() - keep;
        if (emit > 0) {
            if (const auto taken = sink_.partData(std::string_view(buffer_).substr(0, emit)); !taken) {
                return Failure{taken.reason()};
            }
            buffer_.erase(0, emit);
        }
        return false;
    }
    // An empty part has the delimiter right at the front, and the sink then gets partEnd() with no
    // partData() before it.
    if (at > 0) {
        if (const auto taken = sink_.partData(std::string_view(buffer_).substr(0, at)); !taken) {
            return Failure{taken.reason()};
        }
    }
    if (const auto ended = sink_.partEnd(); !ended) return Failure{ended.reason()};
    buffer_.erase(0, at + delimiter_.size());
    state_ = State::AfterDelimiter;
    return true;
}

// Reads the block line by line and calls partBegin() only after the last line, so the sink never
// sees a part whose headers are refused here. Headers other than the two named below need a colon
// but are otherwise passed over; a second Content-Type replaces the first.
Result<void> MultipartParser::parseHeaders(std::string_view block) {
    PartHeaders headers;
    bool hasDisposition = false;
    while (!block.empty()) {
        const std::size_t eol = block.find("\r\n");
        const std::string_view line = block.substr(0, eol);
        block.remove_prefix(eol == std::string_view::npos ? block.size() : eol + 2);
        // A leading blank marks a header folded over several lines, which is refused rather than
        // joined.
        if (line.empty() || line.front() == ' ' || line.front() == '\t') {
            return malformed("malformed multipart part header");
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return malformed("malformed multipart part header");
        const std::string_view name = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Content-Disposition")) {
            if (hasDisposition) return malformed("multipart part has two Content-Disposition headers");
            hasDisposition = true;
            const std::size_t semi = value.find(';');
            if (!equalsIgnoringCase(trim(value.substr(0, semi)), "form-data"))
                return malformed("multipart part is not form-data");
            // Separates a missing name from `name=""`, which passes here and reaches the sink as
            // an empty name.
            bool hasName = false;
            if (semi != std::string_view::npos) {
                const auto parsed = forEachParameter(value.substr(semi), [&](std::string_view key, std::string_view v) {
                    if (equalsIgnoringCase(key, "name")) {
                        headers.name = std::string(v);
                        hasName = true;
                    } else if (equalsIgnoringCase(key, "filename")) {
                        headers.filename = std::string(v);
                    }
                });
                if (!parsed) return parsed;
            }
            if (!hasName) return malformed("multipart part has no name");
        } else if (equalsIgnoringCase(name, "Content-Type")) {
            headers.contentType = std::string(value);
        }
    }
    if (!hasDisposition) return malformed("multipart part has no Content-Disposition header");
    return sink_.partBegin(headers);
}

}  // namespace stowbench
