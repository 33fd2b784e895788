#pragma once
// SHA-256 over bytes that arrive in pieces, and over a whole file read in
// fixed chunks: the one digest the upload's checksum file and the check
// against a stored record both use.

#include "checksum_file.hpp"
#include "result.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

struct evp_md_ctx_st;

namespace stowbench {

class Sha256Stream {
public:
    // Throws std::runtime_error when the crypto library offers no SHA-256.
    Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    ~Sha256Stream();

    void update(std::span<const char> bytes);
    // Ends the stream: no update may follow.
    [[nodiscard]] Sha256Digest finish();

private:
    struct ContextFree {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> context_;
};

// The digest of the first `size` bytes of `fd`, read with pread in chunks
// so memory stays flat; `hashed` (when given) follows the bytes read.
// Fails with the reason when the file cannot be read, is shorter than
// `size`, or `stop` is requested.
[[nodiscard]] Result<Sha256Digest> sha256OfFile(int fd, std::uint64_t size, const std::string& fileName,
                                                const std::stop_token& stop,
                                                std::atomic<std::uint64_t>* hashed = nullptr);

}  // namespace stowbench
