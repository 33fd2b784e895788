#pragma once

#include "unique_fd.hpp"

#include <string>
#include <string_view>

namespace stowbench {

// Appends bytes to a file through a large buffer, so that a stream of small
// network reads becomes a few large writes. Failures throw ServiceError 500
// naming `name` (a path relative to the root) and the system's reason.
class BufferedFileWriter {
public:
    BufferedFileWriter(UniqueFd fd, std::string name);
    void write(std::string_view bytes);
    // Flushes, then makes the content durable.
    void flushAndSync();

private:
    void flush();
    void writeAll(std::string_view bytes);
    [[noreturn]] void fail(std::string_view what) const;

    UniqueFd fd_;
    std::string name_;
    std::string buffer_;
};

}  // namespace stowbench
