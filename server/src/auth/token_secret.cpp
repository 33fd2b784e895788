/*
 * Draws random secrets and reduces them to digests that can be compared without leaking where they
 * differ. The text newTokenSecret() returns, prefix included, is what secretDigest() hashes when
 * given it whole.
 */
#include "token_secret.hpp"

#include "sha256.hpp"
#include "token_file.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace stowbench {
namespace {

constexpr std::size_t kSecretBytes = 32;

std::string base64Url(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < size; ++i) {
        bits = (bits << 8) | data[i];
        held += 8;
        while (held >= 6) {
            held -= 6;
            text += kDigits[(bits >> held) & 0x3f];
        }
    }
    // 32 bytes are 256 bits: 42 digits take 252, and the 4 left over move up by 2 to fill the
    // 43rd. No '=' padding follows.
    if (held > 0) text += kDigits[(bits << (6 - held)) & 0x3f];
    return text;
}

}  // namespace

std::string newTokenSecret() {
    std::array<unsigned char, kSecretBytes> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("the system's random generator gave no bytes for a secret");
    }
    std::string secret = std::string(kSecretPrefix) + base64Url(bytes.data(), bytes.size());
    // A plain memset of a buffer about to die could be optimised away.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return secret;
}

std::string secretDigest(std::string_view secret) {
    Sha256 hash;
    hash.update(secret);
    return hash.finishHex();
}

bool sameDigest(std::string_view a, std::string_view b) {
    // The size test comes first because CRYPTO_memcmp reads a.size() bytes from both.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace stowbench
