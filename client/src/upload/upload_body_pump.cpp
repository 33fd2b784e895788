#include "upload_body_pump.hpp"

#include <openssl/evp.h>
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

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

UploadBodyPump::UploadBodyPump(UniqueFd file, const FileStamp stamp, MultipartLayout layout, std::string fileName,
                               UniqueFd sink)
    : file_(std::move(file)),
      stamp_(stamp),
      layout_(std::move(layout)),
      fileName_(std::move(fileName)),
      sink_(std::move(sink)),
      hasher_([this](const std::stop_token& stop) { hashFile(stop); }),
      writer_([this](const std::stop_token& stop) { writeBody(stop); }) {}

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
        if (!failure_) failure_ = std::move(reason);
    }
    digestReady_.notify_all();
    ::shutdown(sink_.get(), SHUT_RDWR);
}

bool UploadBodyPump::fileUnchanged() {
    if (const auto now = stampOfFd(file_.get()); now && *now == stamp_) return true;
    fail(fileName_ + " changed while it was being uploaded");
    return false;
}

void UploadBodyPump::hashFile(const std::stop_token& stop) {
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        fail("SHA-256 is not available");
        return;
    }
    std::vector<char> buffer(kChunkBytes);
    std::uint64_t offset = 0;
    while (offset < stamp_.size) {
        if (stop.stop_requested()) return;
        const ssize_t got = ::pread(file_.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(systemError("reading " + fileName_ + " failed"));
        if (got == 0) return fail(fileName_ + " became shorter while it was being read");
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
        hashed_.store(offset);
    }
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    {
        const std::scoped_lock lock(mutex_);
        digest_ = digest;
    }
    hashDone_.store(true);
    digestReady_.notify_all();
}

bool UploadBodyPump::sendAll(const std::stop_token& stop, const char* data, std::size_t length) {
    while (length > 0) {
        if (stop.stop_requested()) return false;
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
    digestReady_.wait(lock, stop, [this] { return digest_.has_value() || failure_.has_value(); });
    if (!digest_) return;
    const std::string line = checksumLine(*digest_, fileName_);
    lock.unlock();
    if (!sendAll(stop, line.data(), line.size()) || !sendAll(stop, layout_.tail.data(), layout_.tail.size())) return;
    ::shutdown(sink_.get(), SHUT_WR);
}

}  // namespace stowbench
