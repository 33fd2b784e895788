// RPM packages are whatever file the user drops on the window.
#include "../fuzz_check.hpp"
#include "plain_token.hpp"
#include "rpm_metadata.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using stowbench::fuzz::check;

// Reads arbitrary bytes as an RPM package and expects either a refusal with a reason or metadata
// that keeps the rules below.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto read = stowbench::readRpmMetadata(bytes);
    if (!read) {
        check(!read.reason().empty(), "a refusal says why");
        return 0;
    }
    check(read->os == "linux", "an RPM package is for linux");
    check(stowbench::isPlainToken(read->packageName), "the name is a plain word");
    // Version and release are joined by a hyphen, as in 1.0-3.
    check(read->version.find('-') != std::string_view::npos, "the version holds the release");
    // Both are set or both are empty; half a pair fails.
    check(read->distro.empty() == read->release.empty(), "a distribution comes with its release");
    return 0;
}
