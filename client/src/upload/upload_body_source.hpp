#pragma once
// An upload request body read straight from the package file by the
// transfer that sends it: the text parts, the file, then the checksum line
// once the file's SHA-256 is known. A thread of its own hashes the file
// ahead of the sending, so the checksum costs no second pass of waiting.
// Each byte is read into the transfer's own buffer: no copy through a
// socket between two threads, and no thread to write one.

#include "checksum_file.hpp"
#include "file_stamp.hpp"
#include "multipart_form.hpp"
#include "result.hpp"
#include "unique_fd.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>

namespace stowbench {

class UploadBodySource {
public:
    // `file` is read with pread only, so the hashing thread and the reader
    // share it. `cancelled`, when given, ends a read that waits for the
    // hash (the transfer cannot look at its cancel during a read).
    UploadBodySource(UniqueFd file, FileStamp stamp, MultipartLayout layout, std::string fileName,
                     std::function<bool()> cancelled = {});
    UploadBodySource(const UploadBodySource&) = delete;
    UploadBodySource& operator=(const UploadBodySource&) = delete;
    ~UploadBodySource();

    // Fills `buffer` with the body's next bytes and says how many; 0 at the
    // end. Fails when the file cannot be read, changed, or the hash failed.
    // Called from one thread at a time.
    [[nodiscard]] Result<std::size_t> read(std::span<char> buffer);

    // Ends the hashing soon.
    void stop();

    [[nodiscard]] std::uint64_t length() const;
    [[nodiscard]] std::uint64_t fileSize() const { return stamp_.size; }
    [[nodiscard]] std::uint64_t hashedBytes() const { return hashed_.load(); }
    [[nodiscard]] bool hashDone() const { return hashDone_.load(); }
    // Why the body broke off (an unreadable or changed file), if it did.
    [[nodiscard]] std::optional<std::string> failure() const;

private:
    void hashFile(const std::stop_token& stop);
    Result<std::size_t> readFile(std::span<char> buffer, std::uint64_t offset);
    Result<std::string> waitForChecksumLine();
    Failure fail(std::string reason);

    const UniqueFd file_;
    const FileStamp stamp_;
    const MultipartLayout layout_;
    const std::string fileName_;
    const std::function<bool()> cancelled_;

    // Where the reader is: an offset into the whole body, and the checksum
    // line once the hash has given it.
    std::uint64_t position_ = 0;
    std::optional<std::string> line_;

    std::atomic<std::uint64_t> hashed_{0};
    std::atomic<bool> hashDone_{false};

    mutable std::mutex mutex_;
    std::condition_variable digestReady_;
    std::optional<Sha256Digest> digest_;
    std::optional<std::string> failure_;

    // Last, so it is joined before anything it uses goes away.
    std::jthread hasher_;
};

}  // namespace stowbench
