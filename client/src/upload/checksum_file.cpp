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

std::size_t checksumLineLength(const std::string_view fileName) { return kSha256Bytes * 2 + 2 + fileName.size() + 1; }

std::string checksumFileName(const std::string_view fileName) {
    return std::string(fileName) + std::string(kChecksumSuffix);
}

Result<ChecksumEntry> parseChecksumFile(std::string_view text) {
    constexpr std::size_t kHexDigits = kSha256Bytes * 2;
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        return Failure{"the checksum file has more than one line"};
    }
    if (text.size() < kHexDigits + 3 || (text.substr(kHexDigits, 2) != "  " && text.substr(kHexDigits, 2) != " *")) {
        return Failure{"the checksum file is not one line of a SHA-256 digest, two characters and a file name"};
    }
    ChecksumEntry entry;
    for (const char c : text.substr(0, kHexDigits)) {
        if (c >= '0' && c <= '9') {
            entry.digestHex += c;
        } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
            entry.digestHex += static_cast<char>(c | 0x20);
        } else {
            return Failure{"the checksum file's digest is not 64 hexadecimal digits"};
        }
    }
    entry.fileName = std::string(text.substr(kHexDigits + 2));
    return entry;
}

}  // namespace stowbench
