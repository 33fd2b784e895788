// File names come from the user's disk and may hold any byte but '/'.
#include "../fuzz_check.hpp"
#include "file_name_metadata.hpp"
#include "plain_token.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using stowbench::fuzz::check;

// Derives metadata from any bytes taken as a file name. No result is a valid outcome, and a result
// may leave fields empty, so the checks allow for that.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const auto read = stowbench::metadataFromFileName(name);
    if (!read) return 0;
    check(read->os.empty() || read->os == "linux" || read->os == "windows", "a known OS");
    // Both are empty or both are filled; a name without a version breaks the property.
    check(read->packageName.empty() == read->version.empty(), "a name comes with its version");
    check(read->packageName.empty() || stowbench::isPlainToken(read->packageName), "the name is a plain word");
    check(read->version.empty() || stowbench::isPlainToken(read->version), "the version is a plain word");
    return 0;
}
