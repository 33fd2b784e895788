#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace stowbench {

// A multipart/form-data body that breaks the format.
class MultipartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PartHeaders {
    std::string name;
    std::optional<std::string> filename;  // as written, HTML form escapes left alone
    std::string contentType;
};

// Receives the parts of a body as they stream past. Any of the calls may
// throw to stop the parse; the exception reaches the caller of feed().
class MultipartSink {
public:
    virtual ~MultipartSink() = default;
    virtual void partBegin(const PartHeaders& headers) = 0;
    virtual void partData(std::string_view bytes) = 0;
    virtual void partEnd() = 0;
};

// The boundary parameter of a multipart/form-data Content-Type, or nothing
// when the type is another one or carries no usable boundary.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// Streaming multipart/form-data parser: holds at most one header block and a
// boundary's length of body bytes, however large the parts are.
class MultipartParser {
public:
    MultipartParser(std::string boundary, MultipartSink& sink);

    // Feeds the next bytes of the body; throws MultipartError when they break
    // the format.
    void feed(std::string_view bytes);
    // Call when the body has ended; throws MultipartError when it ended early.
    void finish();

private:
    enum class State { Preamble, AfterDelimiter, Headers, Body, Epilogue };
    bool step();
    void parseHeaders(std::string_view block);

    std::string delimiter_;  // CRLF "--" boundary
    MultipartSink& sink_;
    State state_ = State::Preamble;
    std::string buffer_;
    std::size_t preambleBytes_ = 0;
    std::size_t parts_ = 0;
};

}  // namespace stowbench
