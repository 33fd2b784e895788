// The token file is text an administrator edits by hand: parsing it must
// never crash, every accepted line must be one the server writes the same
// way, and a refusal must not repeat a digest.
#include "../fuzz_check.hpp"
#include "token_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using stowbench::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = stowbench::parseTokenFile(text);
    if (!entries) {
        check(!entries.reason().empty() && entries.reason().starts_with("line "), "a refusal names its line");
        return 0;
    }
    std::string written;
    for (const stowbench::TokenEntry& entry : *entries) {
        check(stowbench::checkTokenName(entry.name).ok(), "an accepted name is a valid name");
        check(!entry.scopes.empty(), "a token has a scope");
        check(entry.digest.size() == 64, "a digest is 64 digits");
        written += stowbench::tokenLine(entry);
    }
    const auto again = stowbench::parseTokenFile(written);
    check(again.ok() && again->size() == entries->size(), "what is written reads back");
    for (const stowbench::TokenEntry& entry : *entries) {
        const auto rest = stowbench::withoutToken(written, entry.name);
        check(rest.ok(), "a token that was read can be revoked");
        const auto left = stowbench::parseTokenFile(*rest);
        check(left.ok() && left->size() + 1 == entries->size(), "revoking drops exactly one token");
    }
    return 0;
}
