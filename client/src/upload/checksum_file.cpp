/*
 * Formats a digest and a file name as the checksum line; checksumLineLength must stay in step with
 * checksumLine.
 */
#include "checksum_file.hpp"

namespace stowbench {

std::string toHex(const Sha256Digest& digest) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0f];
    }
    return hex;
}

std::string checksumLine(const Sha256Digest& digest, const std::string_view fileName) {
    return toHex(digest) + "  " + std::string(fileName) + "\n";
}

// 64 hex digits, two blanks, the name, a line feed: a 5-byte name gives 64 + 2 + 5 + 1 = 72.
std::size_t checksumLineLength(const std::string_view fileName) { return kSha256Bytes * 2 + 2 + fileName.size() + 1; }

std::string checksumFileName(const std::string_view fileName) {
    return std::string(fileName) + std::string(kChecksumSuffix);
}

}  // namespace stowbench
