/*
 * Collects small writes in memory and passes large ones straight to the descriptor, keeping the
 * bytes in order. Nothing is flushed on destruction, so a caller must end with flushAndSync() or
 * lose what is still buffered.
 */
#include "buffered_file_writer.hpp"

#include "service_error.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace stowbench {
namespace {
// Upload bodies come in pieces of 256 KiB, written as they are; the buffer
// gathers only the small pieces around part boundaries.
constexpr std::size_t kWriteBuffer = 256 << 10;
}  // namespace

BufferedFileWriter::BufferedFileWriter(UniqueFd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {
    buffer_.reserve(kWriteBuffer);
}

void BufferedFileWriter::write(std::string_view bytes) {
    // Flushing first keeps the order: with 200 KiB buffered, a 100 KiB piece would exceed 256, so
    // the 200 are written and the 100 start a new buffer.
    if (buffer_.size() + bytes.size() > kWriteBuffer) flush();
    if (bytes.size() >= kWriteBuffer) {
        writeAll(bytes);
    } else {
        buffer_.append(bytes);
    }
}

void BufferedFileWriter::flush() {
    writeAll(buffer_);
    buffer_.clear();
}

void BufferedFileWriter::flushAndSync() {
    flush();
    if (::fsync(fd_.get()) != 0) fail("cannot sync");
}

void BufferedFileWriter::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("cannot write");
        }
        // write() may accept only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void BufferedFileWriter::fail(std::string_view what) const {
    throw ServiceError(500, std::string(what) + " " + name_ + ": " + std::strerror(errno));
}

}  // namespace stowbench
