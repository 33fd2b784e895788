// Checksum files come from uploads and from folders on disk (the server,
// strict) and from downloads (the client, which also takes a "\r\n" end).
#include "../fuzz_check.hpp"
#include "checksum_line.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using stowbench::fuzz::check;

namespace {

void checkOneMode(const std::string_view text, const stowbench::LineEnd lineEnd) {
    const auto parsed = stowbench::parseChecksumFile(text, lineEnd);
    if (!parsed) {
        check(!parsed.reason().empty(), "a refusal says why");
        return;
    }
    const stowbench::ChecksumLine& line = *parsed;
    check(line.digestHex.size() == 64, "digest has 64 digits");
    check(line.digestHex.find_first_not_of("0123456789abcdef") == std::string::npos, "digest is lower-case hex");
    check(!line.name.empty(), "a name follows the digest");
    check(line.name.find_first_of("\r\n") == std::string::npos, "the name is on the one line");
    check(text.size() <= stowbench::kMaxChecksumFileBytes, "within the size limit");

    // What we accept, written back the way sha256sum writes it, reads the
    // same (unless the added line feed pushes it past the size limit).
    const std::string written = line.digestHex + "  " + line.name + "\n";
    if (written.size() > stowbench::kMaxChecksumFileBytes) return;
    const auto again = stowbench::parseChecksumFile(written, lineEnd);
    check(again && again->digestHex == line.digestHex && again->name == line.name, "round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkOneMode(text, stowbench::LineEnd::LineFeed);
    checkOneMode(text, stowbench::LineEnd::LineFeedOrCrLf);
    // The lenient mode takes all the strict one does, and reads it alike.
    const auto strict = stowbench::parseChecksumFile(text, stowbench::LineEnd::LineFeed);
    const auto lenient = stowbench::parseChecksumFile(text, stowbench::LineEnd::LineFeedOrCrLf);
    if (strict) check(lenient && lenient->name == strict->name, "the lenient mode reads what the strict one does");
    return 0;
}
