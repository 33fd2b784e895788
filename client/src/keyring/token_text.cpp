#include "token_text.hpp"

#include <algorithm>
#include <string>

namespace stowbench {

namespace {

// Far above any token a server makes; a paste of a whole file is a mistake.
constexpr std::size_t kMaxTokenLength = 4096;

}  // namespace

Result<void> checkTokenText(std::string_view token) {
    if (token.empty()) return Failure{"the token is empty"};
    if (token.size() > kMaxTokenLength)
        return Failure{"the token is longer than " + std::to_string(kMaxTokenLength) + " characters"};
    if (!std::all_of(token.begin(), token.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; }))
        return Failure{"the token may hold only visible ASCII characters, no spaces or line breaks"};
    return {};
}

}  // namespace stowbench
