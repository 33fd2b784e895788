// Debian packages are whatever file the user drops on the window.
#include "../fuzz_check.hpp"
#include "deb_metadata.hpp"
#include "plain_token.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using stowbench::fuzz::check;

// Reads any bytes as a Debian package; a refusal must give a reason, and accepted metadata must
// name linux.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto read = stowbench::readDebMetadata(bytes);
    if (!read) {
        check(!read.reason().empty(), "a refusal says why");
        return 0;
    }
    check(read->os == "linux", "a Debian package is for linux");
    // Package name and version come from inside the package, so both must pass isPlainToken()
    // whatever the input held.
    check(stowbench::isPlainToken(read->packageName), "the name is a plain word");
    check(stowbench::isPlainToken(read->version), "the version is a plain word");
    return 0;
}
