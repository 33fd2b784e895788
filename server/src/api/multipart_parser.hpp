#pragma once

#include "result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace stowbench {

struct PartHeaders {
    std::string name;
    std::optional<std::string> filename;  // as written, HTML form escapes left alone
    std::string contentType;
};

// Receives the parts of a body as they stream past. A failure from any call
// stops the parse and becomes the parser's own; faults of the sink's storage
// are thrown and pass through.
class MultipartSink {
public:
    virtual ~MultipartSink() = default;
    [[nodiscard]] virtual Result<void> partBegin(const PartHeaders& headers) = 0;
    [[nodiscard]] virtual Result<void> partData(std::string_view bytes) = 0;
    [[nodiscard]] virtual Result<void> partEnd() = 0;
};

// The boundary parameter of a multipart/form-data Content-Type, or nothing
// when the type is another one or carries no usable boundary.
[[nodiscard]] std::optional<std::string> multipartBoundary(std::string_view contentType);

// Streaming multipart/form-data parser: holds at most one header block and a
// boundary's length of body bytes, however large the parts are.
class MultipartParser {
public:
    MultipartParser(std::string boundary, MultipartSink& sink);

    // Feeds the next bytes of the body; fails when they break the format or
    // the sink refuses them. After a failure the parser takes no more bytes.
    [[nodiscard]] Result<void> feed(std::string_view bytes);
    // Call when the body has ended; fails when it ended early.
    [[nodiscard]] Result<void> finish() const;

private:
    enum class State { Preamble, AfterDelimiter, Headers, Body, Epilogue };
    // Each consumes what it can of buffer_: true when it moved to the next
    // state and the loop should go on, false when it needs more bytes.
    [[nodiscard]] Result<bool> stepPreamble();
    [[nodiscard]] Result<bool> stepAfterDelimiter();
    [[nodiscard]] Result<bool> stepHeaders();
    [[nodiscard]] Result<bool> stepBody();
    [[nodiscard]] Result<bool> step();
    [[nodiscard]] Result<void> parseHeaders(std::string_view block);

    std::string delimiter_;  // CRLF "--" boundary
    MultipartSink& sink_;
    State state_ = State::Preamble;
    std::string buffer_;
    std::size_t preambleBytes_ = 0;
    std::size_t parts_ = 0;
    std::optional<Failure> failed_;
};

}  // namespace stowbench
