#pragma once

#include "result.hpp"

#include <string>
#include <string_view>

namespace stowbench {

struct ChecksumLine {
    std::string digestHex;  // lower-case
    std::string name;
};

// Largest checksum file worth reading: one line of a 64-digit digest, a
// separator and a name of at most 255 bytes, with room to spare.
inline constexpr std::size_t kMaxChecksumFileBytes = 4096;

// Parses a checksum file that must hold exactly one line in the form the
// sha256sum tool writes: 64 hexadecimal digits, a blank, a blank or '*', the
// file name, and an optional final line feed. Escaped lines (leading '\')
// are refused: the names we accept never need escaping. Returns the line or
// a reason why the text is not such a file.
[[nodiscard]] Result<ChecksumLine> parseChecksumFile(std::string_view text);

}  // namespace stowbench
