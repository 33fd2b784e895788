#pragma once
// The one-line SHA-256 file generated for every uploaded package, in the
// line form sha256sum writes and reads: hex digest, two blanks, the name.

#include "result.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace stowbench {

inline constexpr std::string_view kChecksumSuffix = ".checksum";
inline constexpr std::size_t kSha256Bytes = 32;

using Sha256Digest = std::array<std::uint8_t, kSha256Bytes>;

// Lower-case hex, two digits per byte.
[[nodiscard]] std::string toHex(const Sha256Digest& digest);

// The file's content: the name goes in as it is, never escaped.
[[nodiscard]] std::string checksumLine(const Sha256Digest& digest, std::string_view fileName);

// Known before the digest is, so a request can announce its length first.
[[nodiscard]] std::size_t checksumLineLength(std::string_view fileName);

[[nodiscard]] std::string checksumFileName(std::string_view fileName);

struct ChecksumEntry {
    std::string digestHex;  // 64 lower-case hex digits
    std::string fileName;
};

// A checksum file as a server keeps it: one sha256sum line ("hex  name" or,
// in binary mode, "hex *name"), one optional line feed at its end. Upper
// case digits are read as lower case.
[[nodiscard]] Result<ChecksumEntry> parseChecksumFile(std::string_view text);

}  // namespace stowbench
