/*
 * Wraps POSIX descriptors and file calls so that a failed open, read, write, sync or move surfaces
 * as an exception naming the path. UniqueFd closes its descriptor when it goes, so a throw halfway
 * leaks none. Content becomes durable through fsync on the file, and a new folder's name through
 * fsync on its parent. BufferedFileWriter sits on top of writeAll() and fsyncOrThrow(), and its
 * output is complete only after flushAndSync().
 */
#include "file_util.hpp"

#include "service_error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace stowbench {

namespace fs = std::filesystem;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // On self-assignment, reset() would close the very descriptor that is to be kept.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() { reset(); }

int UniqueFd::release() {
    // Gives up ownership without closing, so a moved-from object holds -1 and its destructor
    // leaves the descriptor alone.
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void throwErrno(std::string_view what, const fs::path& path) {
    throw ServiceError(500, std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

UniqueFd openOrThrow(const fs::path& path, int flags, int mode) {
    // O_CLOEXEC keeps the descriptor from passing to programs this process starts. The mode counts
    // only when the flags create a file.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) throwErrno("cannot open", path);
    return UniqueFd(fd);
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno("cannot write", path);
        }
        // write() may take fewer bytes than offered, so only those it took are dropped and the
        // loop offers the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void fsyncOrThrow(int fd, const fs::path& path) {
    if (::fsync(fd) != 0) throwErrno("cannot sync", path);
}

void fsyncDirectory(const fs::path& dir) {
    const UniqueFd fd = openOrThrow(dir, O_RDONLY | O_DIRECTORY);
    fsyncOrThrow(fd.get(), dir);
}

void createDirectoriesDurably(const fs::path& base, const fs::path& relative) {
    fs::path current = base;
    for (const fs::path& part : relative) {
        const fs::path next = current / part;
        if (::mkdir(next.c_str(), 0755) == 0) {
            // The new name lives in the parent, so the parent is synced before going deeper. For
            // a/b below /r: make /r/a, sync /r, make /r/a/b, sync /r/a.
            fsyncDirectory(current);
        } else if (errno != EEXIST) {
            throwErrno("cannot create folder", next);
        }
        current = next;
    }
}

bool renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throwErrno("cannot move into place", to);
    // File systems without RENAME_NOREPLACE: link() refuses an existing target too.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        throwErrno("cannot move into place", to);
    }
    ::unlink(from.c_str());
    return true;
}

std::string randomHexName() {
    std::random_device device;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    // Four 32-bit values give eight digits each, highest four bits first: 0x1A2B3C4D becomes
    // "1a2b3c4d".
    for (int i = 0; i < 4; ++i) {
        const unsigned int value = device();
        for (int shift = 28; shift >= 0; shift -= 4) name.push_back(kHex[(value >> shift) & 0xF]);
    }
    return name;
}

void readInChunks(const fs::path& path, std::size_t chunkBytes, const std::function<void(std::string_view)>& consume) {
    const UniqueFd fd = openOrThrow(path, O_RDONLY);
    // The buffer is reused for each read, so a view given to `consume` holds only during that
    // call. `chunkBytes` must be above zero, as a zero-byte read returns 0 and would pass for the
    // end of the file.
    std::string chunk(chunkBytes, '\0');
    while (true) {
        const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno("cannot read", path);
        }
        if (got == 0) return;
        consume(std::string_view(chunk).substr(0, static_cast<std::size_t>(got)));
    }
}

std::string readSmallFile(const fs::path& path, std::size_t maxBytes) {
    std::string content;
    readInChunks(path, 4096, [&](std::string_view bytes) {
        content.append(bytes);
        // Checked after each piece, so an oversized file is given up early: with a limit of 5000,
        // the second full piece brings 8192 bytes and throws. Exactly `maxBytes` is accepted.
        if (content.size() > maxBytes) throw ServiceError(500, "file is too large: " + path.string());
    });
    return content;
}

namespace {
// Upload bodies come in pieces of 256 KiB, written as they are; the buffer
// gathers only the small pieces around part boundaries.
constexpr std::size_t kWriteBuffer = 256 << 10;
}  // namespace

BufferedFileWriter::BufferedFileWriter(UniqueFd fd, fs::path path) : fd_(std::move(fd)), path_(std::move(path)) {
    buffer_.reserve(kWriteBuffer);
}

void BufferedFileWriter::write(std::string_view bytes) {
    // Flushing first keeps the bytes in order. With 100 KiB buffered, a piece of 200 KiB would
    // make 300, so the 100 go out and the 200 are buffered. A piece of 256 KiB or more finds the
    // buffer empty by now and can go straight to the file.
    if (buffer_.size() + bytes.size() > kWriteBuffer) flush();
    if (bytes.size() >= kWriteBuffer) {
        writeAll(fd_.get(), bytes, path_);
    } else {
        buffer_.append(bytes);
    }
}

void BufferedFileWriter::flush() {
    writeAll(fd_.get(), buffer_, path_);
    buffer_.clear();
}

// Callers must end with this: flush() is private and no destructor writes out what is still
// buffered.
void BufferedFileWriter::flushAndSync() {
    flush();
    fsyncOrThrow(fd_.get(), path_);
}

}  // namespace stowbench
