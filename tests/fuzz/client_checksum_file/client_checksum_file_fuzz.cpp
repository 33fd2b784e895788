// A downloaded checksum file is checked against the bytes it names.
#include "../fuzz_check.hpp"
#include "checksum_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using stowbench::fuzz::check;

// Feeds any bytes to the client's checksum file parser and checks that a refusal has a reason and
// that an accepted digest and name are well formed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = stowbench::parseChecksumFile(text);
    if (!parsed) {
        check(!parsed.reason().empty(), "a refusal says why");
        return 0;
    }
    check(parsed->digestHex.size() == 64, "digest has 64 digits");
    check(parsed->digestHex.find_first_not_of("0123456789abcdef") == std::string::npos, "digest is lower-case hex");
    check(!parsed->fileName.empty(), "a name follows the digest");
    check(parsed->fileName.find('\n') == std::string::npos, "the name is on the one line");
    // Rebuilds the line with two spaces and a line feed, whatever separator or ending the input
    // had, so the parser must accept this form and find the same name.
    const std::string again = parsed->digestHex + "  " + parsed->fileName + "\n";
    const auto reread = stowbench::parseChecksumFile(again);
    check(reread && reread->fileName == parsed->fileName, "what is read reads the same written back");
    return 0;
}
