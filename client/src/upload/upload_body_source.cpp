/*
 * Hands out a multipart upload body piece by piece: head, file, middle, checksum line, tail. The
 * constructor starts a second thread in hashFile(), which leaves a digest_ or a failure_ under
 * mutex_ and wakes a reader waiting in waitForChecksumLine(). read() works in the caller's thread,
 * and position_ and line_ belong to it alone, so they need no lock. The first failure that either
 * thread records through fail() is kept, and every later read() returns it.
 */
#include "upload_body_source.hpp"

#include "sha256_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

namespace stowbench {

namespace {

// How long a read waiting for the hash goes before it looks at the cancel.
constexpr std::chrono::milliseconds kCancelLook{100};

// Copies what fits of `text` from `offset` on; says how much.
std::size_t copyFrom(const std::string_view text, const std::uint64_t offset, const std::span<char> room) {
    // `offset` must not lie past the end of `text`, or the subtraction wraps; read() ensures this
    // by picking the part before it copies.
    const std::size_t n = std::min<std::size_t>(room.size(), text.size() - static_cast<std::size_t>(offset));
    std::memcpy(room.data(), text.data() + offset, n);
    return n;
}

}  // namespace

UploadBodySource::UploadBodySource(UniqueFd file, const FileStamp stamp, MultipartLayout layout, std::string fileName,
                                   std::function<bool()> cancelled)
    : file_(std::move(file)),
      stamp_(stamp),
      layout_(std::move(layout)),
      fileName_(std::move(fileName)),
      cancelled_(std::move(cancelled)),
      hasher_([this](const std::stop_token& stop) { hashFile(stop); }) {}

UploadBodySource::~UploadBodySource() { stop(); }

void UploadBodySource::stop() { hasher_.request_stop(); }

// Needs no digest: the checksum line's length follows from the file name alone, so the total is
// known while the hash still runs.
std::uint64_t UploadBodySource::length() const { return multipartBodyLength(layout_, stamp_.size, fileName_); }

std::optional<std::string> UploadBodySource::failure() const {
    const std::scoped_lock lock(mutex_);
    return failure_;
}

// Returns the reason that was kept, which need not be the one given: if both threads fail, the
// first wins and both report the same. The notify ends a wait for a digest that will not come.
Failure UploadBodySource::fail(std::string reason) {
    std::string kept;
    {
        const std::scoped_lock lock(mutex_);
        if (!failure_) failure_ = std::move(reason);
        kept = *failure_;
    }
    digestReady_.notify_all();
    return Failure{std::move(kept)};
}

void UploadBodySource::hashFile(const std::stop_token& stop) {
    Result<Sha256Digest> digest = sha256OfFile(file_.get(), stamp_.size, fileName_, stop, &hashed_);
    // A stopped source reports nothing: the transfer says why it ended.
    if (stop.stop_requested()) return;
    if (!digest) {
        fail(digest.reason());
        return;
    }
    {
        const std::scoped_lock lock(mutex_);
        digest_ = *digest;
    }
    // Set only on success, and only after digest_ is stored.
    hashDone_.store(true);
    digestReady_.notify_all();
}

Result<std::size_t> UploadBodySource::readFile(const std::span<char> buffer, const std::uint64_t offset) {
    // read() passes an `offset` below the stamped size, so this cannot wrap. With 1000 bytes left
    // and a larger buffer it asks for 1000, so bytes appended to the file since are not sent.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), stamp_.size - offset));
    for (;;) {
        const ssize_t got = ::pread(file_.get(), buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail("reading " + fileName_ + " failed: " + std::strerror(errno));
        // `want` is above zero here, so zero bytes mean the file ended before its stamped size.
        if (got == 0) return fail(fileName_ + " became shorter while it was being uploaded");
        // The whole file is out: it must still be the file that was hashed.
        if (offset + static_cast<std::uint64_t>(got) == stamp_.size) {
            const std::optional<FileStamp> now = stampOfFd(file_.get());
            if (!now || *now != stamp_) return fail(fileName_ + " changed while it was being uploaded");
        }
        return static_cast<std::size_t>(got);
    }
}

Result<std::string> UploadBodySource::waitForChecksumLine() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (failure_) return Failure{*failure_};
        if (digest_) return checksumLine(*digest_, fileName_);
        // Runs with mutex_ held, so the callback must not call failure(), which locks the same
        // mutex.
        if (cancelled_ && cancelled_()) return Failure{"cancelled"};
        digestReady_.wait_for(lock, kCancelLook);
    }
}

Result<std::size_t> UploadBodySource::read(const std::span<char> buffer) {
    if (std::optional<std::string> reason = failure()) return Failure{std::move(*reason)};
    const std::size_t lineLength = checksumLineLength(fileName_);
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const std::span<char> room = buffer.subspan(filled);
        // Each test that fails takes its part's length off `at`, leaving an offset into the next
        // part. With a head of 200 bytes and a file of 1000, position 1250 becomes 1050, then 50
        // in the middle.
        std::uint64_t at = position_;
        std::size_t n = 0;
        if (at < layout_.head.size()) {
            n = copyFrom(layout_.head, at, room);
        } else if ((at -= layout_.head.size()) < stamp_.size) {
            const Result<std::size_t> got = readFile(room, at);
            if (!got) return Failure{got.reason()};
            n = *got;
        } else if ((at -= stamp_.size) < layout_.middle.size()) {
            n = copyFrom(layout_.middle, at, room);
        } else if ((at -= layout_.middle.size()) < lineLength) {
            if (!line_) {
                // What is in hand goes out before waiting for the hash.
                if (filled > 0) break;
                Result<std::string> line = waitForChecksumLine();
                if (!line) return Failure{line.reason()};
                line_ = std::move(*line);
            }
            n = copyFrom(*line_, at, room);
        } else if ((at -= lineLength) < layout_.tail.size()) {
            n = copyFrom(layout_.tail, at, room);
        } else {
            break;
        }
        position_ += n;
        filled += n;
    }
    return filled;
}

}  // namespace stowbench
