#pragma once
// Feeds an upload request body into a socket from two threads: one hashes
// the package file (SHA-256) as fast as the disk allows, the other writes
// the body (text parts, the file, then the checksum line once the hash is
// there). Both read in fixed chunks, so memory stays flat for any size, and
// the checksum costs no second pass of waiting.

#include "checksum_file.hpp"
#include "file_stamp.hpp"
#include "multipart_form.hpp"
#include "unique_fd.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace stowbench {

class UploadBodyPump {
public:
    // `file` is read with pread only, so the two threads share it. `sink`
    // is the writing end of a stream socket; the reader sees end-of-file
    // after the last byte, or early when something failed.
    UploadBodyPump(UniqueFd file, FileStamp stamp, MultipartLayout layout, std::string fileName, UniqueFd sink);
    UploadBodyPump(const UploadBodyPump&) = delete;
    UploadBodyPump& operator=(const UploadBodyPump&) = delete;
    ~UploadBodyPump();

    // Ends both threads soon, also from a blocked write.
    void stop();

    [[nodiscard]] std::uint64_t fileSize() const { return stamp_.size; }
    [[nodiscard]] std::uint64_t hashedBytes() const { return hashed_.load(); }
    [[nodiscard]] bool hashDone() const { return hashDone_.load(); }
    [[nodiscard]] std::uint64_t writtenBytes() const { return written_.load(); }
    // Why the body broke off (an unreadable or changed file), if it did.
    [[nodiscard]] std::optional<std::string> failure() const;

private:
    void hashFile(const std::stop_token& stop);
    void writeBody(const std::stop_token& stop);
    bool sendAll(const std::stop_token& stop, const char* data, std::size_t length);
    bool sendFile(const std::stop_token& stop);
    bool fileUnchanged();
    void fail(std::string reason);

    const UniqueFd file_;
    const FileStamp stamp_;
    const MultipartLayout layout_;
    const std::string fileName_;
    const UniqueFd sink_;

    std::atomic<std::uint64_t> hashed_{0};
    std::atomic<bool> hashDone_{false};
    std::atomic<std::uint64_t> written_{0};

    mutable std::mutex mutex_;
    std::condition_variable_any digestReady_;
    std::optional<Sha256Digest> digest_;
    std::optional<std::string> failure_;

    // Last, so they are joined before anything they use goes away.
    std::jthread hasher_;
    std::jthread writer_;
};

}  // namespace stowbench
