/*
 * Parses a multipart/form-data body that arrives in pieces, cut at any byte. multipartBoundary
 * takes the boundary from the request's content type; the parser built with it gets the body
 * through feed, and finish then checks that the closing boundary was seen. Each feed appends to
 * buffer_ and runs step until it needs more input, moving through preamble, boundary line, headers
 * and body, then back to the boundary line or on to the epilogue. The sink hears partBegin, any
 * number of partData calls and partEnd for each complete part.
 */
#include "multipart_parser.hpp"

#include <algorithm>
#include <cctype>

namespace stowbench {
namespace {

// Bounds on how much may pile up, or be skipped, while the parser waits for the end of a header
// block, a boundary or its line.
constexpr std::size_t kMaxHeaderBlock = 16 * 1024;
constexpr std::size_t kMaxPreamble = 64 * 1024;
constexpr std::size_t kMaxBoundaryLine = 256;
constexpr std::size_t kMaxParts = 64;

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts matter as well: std::tolower is undefined for a negative char.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Splits `name=value; name="value"` parameters after the leading token of a
// header value. Quoted values end at the next double quote: HTML forms write
// a quote inside a name as %22, never with a backslash escape.
template <typename Visit>
void forEachParameter(std::string_view params, Visit visit) {
    while (true) {
        params = trim(params);
        if (params.empty()) return;
        if (params.front() != ';') throw MultipartError("malformed header parameters");
        params.remove_prefix(1);
        params = trim(params);
        // A trailing semicolon is accepted.
        if (params.empty()) return;
        const std::size_t eq = params.find('=');
        if (eq == std::string_view::npos) throw MultipartError("header parameter without a value");
        const std::string_view key = trim(params.substr(0, eq));
        params.remove_prefix(eq + 1);
        params = trim(params);
        std::string_view value;
        if (!params.empty() && params.front() == '"') {
            const std::size_t close = params.find('"', 1);
            if (close == std::string_view::npos) throw MultipartError("unterminated quoted header parameter");
            // The opening quote is at 0, so for "ab" close is 3 and the value is the 2 characters
            // from 1. Whatever follows the closing quote must be blank or start with a semicolon,
            // which the next round checks.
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

// Gives nullopt for another media type, malformed parameters or a boundary of unusable length, so
// a caller has one failure to handle. If the boundary parameter is repeated, the last one counts.
std::optional<std::string> multipartBoundary(std::string_view contentType) {
    const std::size_t semi = contentType.find(';');
    if (!iequals(trim(contentType.substr(0, semi)), "multipart/form-data") || semi == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::string> boundary;
    try {
        forEachParameter(contentType.substr(semi), [&](std::string_view key, std::string_view value) {
            if (iequals(key, "boundary")) boundary = std::string(value);
        });
    } catch (const MultipartError&) {
        return std::nullopt;
    }
    // RFC 2046: 1 to 70 characters.
    if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
    return boundary;
}

// The line break before a boundary belongs to the delimiter and not to the part's data. buffer_
// starts with a line break of its own so that a body opening directly with its first boundary
// matches too.
MultipartParser::MultipartParser(std::string boundary, MultipartSink& sink)
    : delimiter_("\r\n--" + boundary), sink_(sink), buffer_("\r\n") {}

void MultipartParser::feed(std::string_view bytes) {
    // Bytes after the closing boundary are ignored.
    if (state_ == State::Epilogue) return;
    buffer_.append(bytes);
    while (step()) {
    }
}

// Call once after the last feed: a body cut short raises no error until here, since step merely
// waits for more.
void MultipartParser::finish() {
    if (state_ != State::Epilogue) {
        throw MultipartError(parts_ == 0 ? "multipart body holds no parts"
                                         : "multipart body ends before its closing boundary");
    }
}

// Makes as much progress on buffer_ as its bytes allow; false when it needs
// more input.
bool MultipartParser::step() {
    switch (state_) {
        case State::Preamble: {
            const std::size_t at = buffer_.find(delimiter_);
            if (at == std::string::npos) {
                // The tail may be the start of a delimiter cut by the end of this piece, so one
                // byte less than a delimiter is kept. With boundary abc the delimiter is 7 bytes
                // long and 6 stay.
                const std::size_t keep = std::min(buffer_.size(), delimiter_.size() - 1);
                preambleBytes_ += buffer_.size() - keep;
                buffer_.erase(0, buffer_.size() - keep);
                if (preambleBytes_ > kMaxPreamble) throw MultipartError("multipart boundary not found in the body");
                return false;
            }
            buffer_.erase(0, at + delimiter_.size());
            state_ = State::AfterDelimiter;
            return true;
        }
        case State::AfterDelimiter: {
            // Two bytes are needed to tell a closing boundary from one that opens another part.
            if (buffer_.size() < 2) return false;
            if (buffer_.compare(0, 2, "--") == 0) {
                if (parts_ == 0) throw MultipartError("multipart body holds no parts");
                state_ = State::Epilogue;
                buffer_.clear();
                return false;
            }
            const std::size_t eol = buffer_.find("\r\n");
            if (eol == std::string::npos) {
                if (buffer_.size() > kMaxBoundaryLine) throw MultipartError("malformed multipart boundary line");
                return false;
            }
            // Only transport padding may follow a boundary on its line.
            if (trim(std::string_view(buffer_).substr(0, eol)).size() != 0) {
                throw MultipartError("malformed multipart boundary line");
            }
            buffer_.erase(0, eol + 2);
            state_ = State::Headers;
            return true;
        }
        case State::Headers: {
            std::size_t end = 0;
            std::size_t skip = 0;
            // A blank line at once means an empty header block. It has no preceding line break for
            // the search below to find, so it is taken here, and parseHeaders then rejects it for
            // lacking a Content-Disposition.
            if (buffer_.compare(0, 2, "\r\n") == 0) {
                end = 0;
                skip = 2;
            } else {
                end = buffer_.find("\r\n\r\n");
                if (end == std::string::npos) {
                    if (buffer_.size() > kMaxHeaderBlock) throw MultipartError("multipart part headers are too large");
                    return false;
                }
                skip = end + 4;
            }
            if (end > kMaxHeaderBlock) throw MultipartError("multipart part headers are too large");
            // The 64th part is accepted and the 65th throws, before its headers are parsed.
            if (++parts_ > kMaxParts) throw MultipartError("multipart body holds too many parts");
            const std::string block = buffer_.substr(0, end);
            buffer_.erase(0, skip);
            parseHeaders(block);
            state_ = State::Body;
            return true;
        }
        case State::Body: {
            const std::size_t at = buffer_.find(delimiter_);
            if (at == std::string::npos) {
                // As in the preamble, a possible partial delimiter is held back. With boundary abc
                // and 10 bytes buffered, 4 go to the sink and 6 wait. The view handed over points
                // into buffer_ and is invalid after the erase, so the sink must use or copy the
                // data during the call.
                const std::size_t keep = std::min(buffer_.size(), delimiter_.size() - 1);
                const std::size_t emit = buffer_.size() - keep;
                if (emit > 0) {
                    sink_.partData(std::string_view(buffer_).substr(0, emit));
                    buffer_.erase(0, emit);
                }
                return false;
            }
            // An empty part has its delimiter at 0 and gets partEnd without any partData.
            if (at > 0) sink_.partData(std::string_view(buffer_).substr(0, at));
            sink_.partEnd();
            buffer_.erase(0, at + delimiter_.size());
            state_ = State::AfterDelimiter;
            return true;
        }
        case State::Epilogue:
            buffer_.clear();
            return false;
    }
    return false;
}

// Takes the header lines without the blank line that ends them, so the last line has no line
// break. Headers other than the two named here are skipped once they prove to have a colon; a
// repeated Content-Type overwrites the earlier one.
void MultipartParser::parseHeaders(std::string_view block) {
    PartHeaders headers;
    bool hasDisposition = false;
    while (!block.empty()) {
        const std::size_t eol = block.find("\r\n");
        const std::string_view line = block.substr(0, eol);
        block.remove_prefix(eol == std::string_view::npos ? block.size() : eol + 2);
        // A leading blank would mark a folded continuation of the previous header, which is
        // refused.
        if (line.empty() || line.front() == ' ' || line.front() == '\t') {
            throw MultipartError("malformed multipart part header");
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) throw MultipartError("malformed multipart part header");
        const std::string_view name = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (iequals(name, "Content-Disposition")) {
            if (hasDisposition) throw MultipartError("multipart part has two Content-Disposition headers");
            hasDisposition = true;
            const std::size_t semi = value.find(';');
            if (!iequals(trim(value.substr(0, semi)), "form-data")) {
                throw MultipartError("multipart part is not form-data");
            }
            // Tracked apart from the value, so an empty name="" counts as present.
            bool hasName = false;
            if (semi != std::string_view::npos) {
                forEachParameter(value.substr(semi), [&](std::string_view key, std::string_view v) {
                    if (iequals(key, "name")) {
                        headers.name = std::string(v);
                        hasName = true;
                    } else if (iequals(key, "filename")) {
                        headers.filename = std::string(v);
                    }
                });
            }
            if (!hasName) throw MultipartError("multipart part has no name");
        } else if (iequals(name, "Content-Type")) {
            headers.contentType = std::string(value);
        }
    }
    if (!hasDisposition) throw MultipartError("multipart part has no Content-Disposition header");
    // Reached only when the whole block is valid, so the sink never begins a part whose headers
    // are then rejected.
    sink_.partBegin(headers);
}

}  // namespace stowbench
