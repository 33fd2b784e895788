#pragma once
// The one-line checksum file kept beside every package, as the server
// checks an upload's and a folder's, and as the client checks a download's.

#include "result.hpp"

#include <cstddef>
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

// How the one line may end.
enum class LineEnd {
    LineFeed,        // what this system writes; a carriage return anywhere is refused
    LineFeedOrCrLf,  // also "\r\n", as a file written on Windows ends
};

// Parses a checksum file that must hold exactly one line in the form the
// sha256sum tool writes: 64 hexadecimal digits (upper case read as lower),
// a blank, a blank or '*', the file name, and an optional final line end.
// Escaped lines (leading '\') are refused: the names we accept never need
// escaping. Returns the line or a reason why the text is not such a file.
[[nodiscard]] Result<ChecksumLine> parseChecksumFile(std::string_view text, LineEnd lineEnd = LineEnd::LineFeed);

}  // namespace stowbench
