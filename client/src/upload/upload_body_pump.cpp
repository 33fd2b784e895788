/*
 * Sends an upload body into a socket while hashing the same file on a second thread. The writer
 * sends head, file and middle, then waits under mutex_ for the hasher's digest, from which it
 * makes the checksum line, and ends with the tail. A failure on either side is recorded and shuts
 * the socket down, which ends the other side's wait or send.
 */
#include "upload_body_pump.hpp"

#include "sha256_stream.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace stowbench {

namespace {

// Large enough to keep the disk and the socket busy, small enough to keep
// memory flat.
constexpr std::size_t kChunkBytes = 1 << 20;

// Reads errno as it stands, so it belongs right after the failed call.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// The threads start last, once every member they use exists, the mutex and condition variable
// included.
UploadBodyPump::UploadBodyPump(UniqueFd file, const FileStamp stamp, MultipartLayout layout, std::string fileName,
                               UniqueFd sink)
    : file_(std::move(file)),
      stamp_(stamp),
      layout_(std::move(layout)),
      fileName_(std::move(fileName)),
      sink_(std::move(sink)),
      hasher_([this](const std::stop_token& stop) { hashFile(stop); }),
      writer_([this](const std::stop_token& stop) { writeBody(stop); }) {}

// The thread members then join as they are destroyed; the shutdown in stop keeps a blocked send
// from holding that up.
UploadBodyPump::~UploadBodyPump() { stop(); }

void UploadBodyPump::stop() {
    hasher_.request_stop();
    writer_.request_stop();
    // Wakes a write blocked on a full socket; the descriptor stays open
    // until the pump is gone, so no other file can take its number.
    ::shutdown(sink_.get(), SHUT_RDWR);
}

std::optional<std::string> UploadBodyPump::failure() const {
    const std::scoped_lock lock(mutex_);
    return failure_;
}

void UploadBodyPump::fail(std::string reason) {
    {
        const std::scoped_lock lock(mutex_);
        // The first reason stays, so a later failure cannot replace the cause.
        if (!failure_) failure_ = std::move(reason);
    }
    digestReady_.notify_all();
    ::shutdown(sink_.get(), SHUT_RDWR);
}

// The hasher and the writer read the file separately; a stamp that still matches after the last
// byte sent is the sign that both saw the same content. A failed stat counts as a change.
bool UploadBodyPump::fileUnchanged() {
    if (const auto now = stampOfFd(file_.get()); now && *now == stamp_) return true;
    fail(fileName_ + " changed while it was being uploaded");
    return false;
}

void UploadBodyPump::hashFile(const std::stop_token& stop) {
    Result<Sha256Digest> digest = sha256OfFile(file_.get(), stamp_.size, fileName_, stop, &hashed_);
    // A stopped pump reports nothing: the transfer says why it ended.
    if (stop.stop_requested()) return;
    if (!digest) return fail(digest.reason());
    {
        // Set under the lock, so the writer cannot miss it between testing its condition and going
        // to sleep.
        const std::scoped_lock lock(mutex_);
        digest_ = *digest;
    }
    hashDone_.store(true);
    digestReady_.notify_all();
}

bool UploadBodyPump::sendAll(const std::stop_token& stop, const char* data, std::size_t length) {
    while (length > 0) {
        if (stop.stop_requested()) return false;
        // Without MSG_NOSIGNAL, a reader that has gone would raise SIGPIPE, which ends the process
        // by default. A send may take only part: 60 of 100 bytes leaves 40 for the next round.
        const ssize_t sent = ::send(sink_.get(), data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        // The reader has gone: the request ended or was cancelled, and the
        // transfer reports why.
        if (sent < 0) return false;
        data += sent;
        length -= static_cast<std::size_t>(sent);
        written_.fetch_add(static_cast<std::uint64_t>(sent));
    }
    return true;
}

bool UploadBodyPump::sendFile(const std::stop_token& stop) {
    std::vector<char> buffer(kChunkBytes);
    std::uint64_t offset = 0;
    while (offset < stamp_.size) {
        if (stop.stop_requested()) return false;
        // Never reads past the stamped size, so a file that grew cannot push the body beyond its
        // announced length.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), stamp_.size - offset));
        const ssize_t got = ::pread(file_.get(), buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            fail(systemError("reading " + fileName_ + " failed"));
            return false;
        }
        if (got == 0) {
            fail(fileName_ + " became shorter while it was being uploaded");
            return false;
        }
        if (!sendAll(stop, buffer.data(), static_cast<std::size_t>(got))) return false;
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

void UploadBodyPump::writeBody(const std::stop_token& stop) {
    if (!sendAll(stop, layout_.head.data(), layout_.head.size()) || !sendFile(stop) || !fileUnchanged() ||
        !sendAll(stop, layout_.middle.data(), layout_.middle.size())) {
        return;
    }
    std::unique_lock lock(mutex_);
    // Also returns on a stop request, possibly with neither digest nor failure set; the test below
    // covers both endings.
    digestReady_.wait(lock, stop, [this] { return digest_.has_value() || failure_.has_value(); });
    if (!digest_) return;
    const std::string line = checksumLine(*digest_, fileName_);
    // Released before sending: a send can block, and failure() needs this mutex.
    lock.unlock();
    // Only a whole body gets past here to the half-close, which gives the reader end-of-file after
    // the last byte.
    if (!sendAll(stop, line.data(), line.size()) || !sendAll(stop, layout_.tail.data(), layout_.tail.size())) return;
    ::shutdown(sink_.get(), SHUT_WR);
}

}  // namespace stowbench
