/*
 * Reads a one-line checksum file by stripping the permitted line end, refusing whatever breaks the
 * one-line form, and then cutting the text at fixed positions into digest and name.
 */
#include "checksum_line.hpp"

namespace stowbench {

Result<ChecksumLine> parseChecksumFile(std::string_view text, const LineEnd lineEnd) {
    if (text.size() > kMaxChecksumFileBytes) return Failure{"checksum file is too large for one line"};
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // Comes after the line feed is gone, so that "\r\n" loses both characters; a carriage return
    // left over is refused below.
    if (lineEnd == LineEnd::LineFeedOrCrLf && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.find('\n') != std::string_view::npos) return Failure{"checksum file must hold exactly one line"};
    if (text.find('\r') != std::string_view::npos) return Failure{"checksum file must not contain a carriage return"};
    if (!text.empty() && text.front() == '\\')
        return Failure{"checksum file uses an escaped line, which is not supported"};
    constexpr std::size_t kDigits = 64;
    // 67 characters at least: 64 digits, two separators and one character of name. The fixed
    // indexes below rely on this check.
    if (text.size() < kDigits + 3) return Failure{"checksum line is too short: expected \"<sha256>  <file name>\""};
    ChecksumLine line;
    for (std::size_t i = 0; i < kDigits; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            line.digestHex.push_back(c);
        } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
            // Setting bit 0x20 lowers an ASCII letter: 'A' (0x41) becomes 'a' (0x61), and 'a'
            // stays.
            line.digestHex.push_back(static_cast<char>(c | 0x20));
        } else {
            return Failure{"checksum line must start with 64 hexadecimal digits"};
        }
    }
    if (text[kDigits] != ' ' || (text[kDigits + 1] != ' ' && text[kDigits + 1] != '*')) {
        return Failure{"checksum line must have two blanks (or a blank and '*') after the digest"};
    }
    line.name = std::string(text.substr(kDigits + 2));
    return line;
}

}  // namespace stowbench
