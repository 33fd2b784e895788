/*
 * Computes SHA-256 through OpenSSL's EVP calls. A Sha256Stream owns one digest context, started by
 * the constructor, fed in order by update and closed by finish. sha256OfFile drives such a stream
 * over a descriptor and turns a read error, a short file or a stop request into a Failure.
 */
#include "sha256_stream.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace stowbench {

namespace {

// Large enough to keep the disk busy, small enough to keep memory flat.
constexpr std::size_t kChunkBytes = 1 << 20;

}  // namespace

void Sha256Stream::ContextFree::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
    // The context is already owned here, so it is freed even when the start fails and this throws.
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(const std::span<const char> bytes) {
    EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

Sha256Digest Sha256Stream::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest.data(), &length);
    return digest;
}

Result<Sha256Digest> sha256OfFile(const int fd, const std::uint64_t size, const std::string& fileName,
                                  const std::stop_token& stop, std::atomic<std::uint64_t>* hashed) {
    try {
        Sha256Stream stream;
        std::vector<char> buffer(kChunkBytes);
        std::uint64_t offset = 0;
        while (offset < size) {
            // Checked once per chunk, so a stop waits for at most the read under way.
            if (stop.stop_requested()) return Failure{"reading " + fileName + " was stopped"};
            // pread leaves the descriptor's own position alone, so another thread can read the
            // same file meanwhile.
            const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return Failure{"reading " + fileName + " failed: " + std::strerror(errno)};
            if (got == 0) return Failure{fileName + " became shorter while it was being read"};
            // A file that grew is read only up to the size it was chosen with.
            const auto used =
                static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(got), size - offset));
            // With a size of 1500000, a second read may return 1048576 bytes, but only the
            // remaining 451424 are hashed.
            stream.update({buffer.data(), used});
            offset += used;
            if (hashed != nullptr) hashed->store(offset);
        }
        // A size of 0 skips the loop and gives the digest of no bytes.
        return stream.finish();
    } catch (const std::runtime_error& error) {
        return Failure{error.what()};
    }
}

}  // namespace stowbench
