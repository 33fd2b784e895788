// An Authorization header is any text a client sends: a token taken from it
// must be a token68 inside the value, and a refusal must not repeat it.
#include "../fuzz_check.hpp"
#include "bearer_header.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using stowbench::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    const auto token = stowbench::parseBearerHeader(value);
    if (!token) {
        // One of the fixed texts: nothing of the value, which may be a secret.
        const std::string& reason = token.reason();
        check(reason == "the Authorization header must be \"Bearer\" followed by a token" ||
                  reason == "the Authorization header's token has characters a token cannot have" ||
                  reason == "the Authorization header's token is too long",
              "a refusal is a fixed text");
        return 0;
    }
    check(!token->empty(), "a token is not empty");
    check(token->data() >= value.data() && token->data() + token->size() <= value.data() + value.size(),
          "the token lies inside the value");
    for (const char c : *token) check(c > ' ' && c < 0x7f, "a token is visible ASCII");
    return 0;
}
