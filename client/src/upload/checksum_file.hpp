#pragma once
// The one-line SHA-256 file generated for every uploaded package, in the
// line form sha256sum writes and reads: hex digest, two blanks, the name.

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

// Reading a checksum file is parseChecksumFile (checksum_line.hpp), which
// the server shares.

}  // namespace stowbench
