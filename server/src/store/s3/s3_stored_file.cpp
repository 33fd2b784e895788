#include "s3_stored_file.hpp"

#include <algorithm>
#include <cstring>

namespace stowbench {
namespace {

// Few requests for a large file, little memory for each download.
constexpr std::uint64_t kWindowBytes = 4 << 20;

}  // namespace

S3StoredFile::S3StoredFile(S3Client& client, std::string key, std::uint64_t size)
    : client_(client), key_(std::move(key)), size_(size) {}

std::size_t S3StoredFile::readAt(std::uint64_t offset, char* data, std::size_t size) {
    if (offset >= size_ || size == 0) return 0;
    const bool inWindow = offset >= windowStart_ && offset < windowStart_ + window_.size();
    if (!inWindow) {
        window_.clear();
        windowStart_ = offset;
        const std::uint64_t count = std::min(kWindowBytes, size_ - offset);
        window_.reserve(static_cast<std::size_t>(count));
        client_.getObjectRange(key_, offset, count, [this, count](std::string_view bytes) {
            // A store that sends more than asked (a Range it ignored) must
            // not grow the window.
            const std::size_t room = static_cast<std::size_t>(count) - window_.size();
            window_.append(bytes.substr(0, std::min(room, bytes.size())));
        });
        if (window_.empty()) return 0;
    }
    const std::size_t at = static_cast<std::size_t>(offset - windowStart_);
    const std::size_t got = std::min(size, window_.size() - at);
    std::memcpy(data, window_.data() + at, got);
    return got;
}

}  // namespace stowbench
