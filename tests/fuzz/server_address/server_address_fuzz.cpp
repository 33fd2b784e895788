// Server addresses are typed by the user and read from the page.
#include "../fuzz_check.hpp"
#include "server_address.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using stowbench::fuzz::check;

// Parses a text as a server address, writes it in canonical form and parses that again: the second
// pass must succeed and change nothing. Refused texts end the run at once.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = stowbench::parseServerAddress(text);
    if (!parsed) return 0;
    const std::string normalized = stowbench::canonicalServerAddress(*parsed);
    const auto again = stowbench::parseServerAddress(normalized);
    check(again.ok(), "a normalised address parses");
    check(again.ok() && stowbench::canonicalServerAddress(*again) == normalized, "normalising is stable");
    check(normalized.find_first_of("?# \r\n") == std::string::npos, "no query, fragment or break survives");
    const std::size_t authority = normalized.find("//") + 2;
    check(normalized.substr(authority, normalized.find('/', authority) - authority).find('@') == std::string::npos,
          "no user part survives");
    return 0;
}
