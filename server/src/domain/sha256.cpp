/*
 * Wraps an OpenSSL digest context: the constructor prepares it, update feeds it bytes in any
 * number of pieces, and finishHex ends it and returns the text. An OpenSSL call that fails becomes
 * a ServiceError with status 500.
 */
#include "sha256.hpp"

#include "service_error.hpp"

#include <array>

namespace stowbench {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) {
        throw ServiceError(500, "cannot initialise SHA-256");
    }
}

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) {
        throw ServiceError(500, "SHA-256 update failed");
    }
}

std::string Sha256::finishHex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length) != 1) {
        throw ServiceError(500, "SHA-256 finish failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    // High half of the byte first: 0x3A gives "3a".
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

}  // namespace stowbench
