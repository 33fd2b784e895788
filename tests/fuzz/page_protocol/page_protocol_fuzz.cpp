// The web view's requests to the page origin: any address a page or a link
// can produce reaches servePageRequest.
#include "../fuzz_check.hpp"
#include "asset_table.hpp"
#include "page_origin.hpp"
#include "page_protocol.hpp"
#include "text_encoding.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using stowbench::fuzz::check;

namespace {

// Runs the page origin's request handling on arbitrary bytes: first percent decoding and UTF-8
// repair alone, then whole requests built from the same input. A text counts as valid UTF-8 when
// repairUtf8 returns it unchanged, so the validity checks here rest on that function.
bool isValidUtf8(std::string_view text) { return stowbench::repairUtf8(text) == text; }

void checkDecoding(std::string_view text) {
    const std::string bytes = stowbench::percentDecodeBytes(text);
    check(bytes.size() <= text.size(), "percent decoding never grows");
    if (text.find('%') == std::string_view::npos) check(bytes == text, "nothing to decode, nothing changes");

    const std::string repaired = stowbench::repairUtf8(bytes);
    check(isValidUtf8(repaired), "repair yields valid UTF-8");
    check(stowbench::repairUtf8(repaired) == repaired, "repair is idempotent");
    // The order matters: %C3%A9 is two escapes for one character, so repair has to wait until both
    // bytes are decoded.
    check(stowbench::percentDecode(text) == repaired, "decode is decode bytes, then repair");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkDecoding(input);

    // The input as the path on the page origin, and as a whole address.
    for (const std::string& url : {std::string(stowbench::kPageOrigin) + std::string(input), std::string(input)}) {
        // Arbitrary bytes seldom begin with the origin, so the prefixed address is the one that
        // gets to the asset lookup; the bare one mostly exercises the refusal.
        const stowbench::PageResponse response = stowbench::servePageRequest(stowbench::embeddedAssets(), url);
        check(response.accessControlAllowOrigin == stowbench::kPageOrigin, "every answer names the page origin");
        check(!response.contentType.empty(), "every answer has a type");
        check(response.status == 200 || response.status == 500, "page or failure");
        // A missing asset and a foreign address share status 500, so the start of the body is what
        // tells them apart.
        if (response.status == 500) {
            check(response.body.starts_with("asset not found: ") || response.body.starts_with("not the page origin: "),
                  "a failure says why");
        }
        if (response.body.starts_with("asset not found: ")) check(isValidUtf8(response.body), "messages are UTF-8");
    }
    return 0;
}
