// The server bridge's messages come from the page; a body part's base64
// data is decoded by the shell's own code.
#include "../fuzz_check.hpp"
#include "base64_text.hpp"
#include "server_message.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

using stowbench::fuzz::check;

namespace {

// Tests the base64 decoder and the bridge's message parser on the same text, independently of each
// other. The encoder here is the decoder's counterpart: whatever decodes must encode back to the
// very same text. A message that parses is then checked for the limits of its kind.
std::string encode(const std::string& bytes) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t n = bytes.size() - at < 3 ? bytes.size() - at : 3;
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 3; ++i)
            bits = (bits << 8) | (i < n ? static_cast<unsigned char>(bytes[at + i]) : 0U);
        // n bytes fill n + 1 digits, and the rest is padding. The single byte M (0x4D) gives bits
        // 0x4D0000, so the digits are 19 and 16, and the text is TQ==.
        for (std::size_t i = 0; i < 4; ++i) text += i <= n ? alphabet[(bits >> (18 - 6 * i)) & 0x3f] : '=';
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Each base64 text has one meaning: what decodes encodes back to itself.
    if (const auto bytes = stowbench::decodeBase64(text); bytes) {
        // TR== differs from TQ== only in bits that belong to no byte; a lax decoder would read
        // both as M, and this comparison would fail for TR==.
        check(encode(*bytes) == text, "decoding is strict");
    }
    const auto parsed = stowbench::parseServerBridgeRequest(text);
    if (const auto* request = std::get_if<stowbench::ServerBridgeRequest>(&parsed)) {
        if (const auto* part = std::get_if<stowbench::BodyPart>(request))
            check(part->bytes.size() <= stowbench::kMaxBodyPartBytes, "a part keeps to its limit");
        if (const auto* asked = std::get_if<stowbench::ServerRequest>(request))
            check(asked->path.find_first_of(" \r\n") == std::string::npos, "no break in the path");
    }
    return 0;
}
