#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace stowbench {

// An owned POSIX file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset();

private:
    int fd_ = -1;
};

// Throws ServiceError 500 naming `what`, `path` and the current errno's text.
[[noreturn]] void throwErrno(std::string_view what, const std::filesystem::path& path);

UniqueFd openOrThrow(const std::filesystem::path& path, int flags, int mode = 0);
void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path);
void fsyncOrThrow(int fd, const std::filesystem::path& path);
void fsyncDirectory(const std::filesystem::path& dir);

// Creates `dir` and its missing parents below `base`, making each new entry
// durable in its parent.
void createDirectoriesDurably(const std::filesystem::path& base, const std::filesystem::path& relative);

// Moves `from` to `to` unless `to` exists; returns false in that case.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// 32 random hexadecimal digits for names of temporary files.
std::string randomHexName();

// Reads a file from start to end in chunks of at most `chunkBytes`, handing
// each to `consume`; throws naming the file when a read fails.
void readInChunks(const std::filesystem::path& path, std::size_t chunkBytes,
                  const std::function<void(std::string_view)>& consume);

// Reads a whole small file; throws ServiceError 500 when it is larger than
// `maxBytes`.
std::string readSmallFile(const std::filesystem::path& path, std::size_t maxBytes);

// Appends bytes to a file through a large buffer, so that a stream of small
// network reads becomes a few large writes.
class BufferedFileWriter {
public:
    BufferedFileWriter(UniqueFd fd, std::filesystem::path path);
    void write(std::string_view bytes);
    // Flushes, then makes the content durable.
    void flushAndSync();

private:
    void flush();
    UniqueFd fd_;
    std::filesystem::path path_;
    std::string buffer_;
};

}  // namespace stowbench
