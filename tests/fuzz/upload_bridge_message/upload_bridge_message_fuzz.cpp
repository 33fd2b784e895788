// The upload bridge's messages come from the page: whatever it sends is
// either refused with a reason or read whole, within the message's rules.
#include "../fuzz_check.hpp"
#include "upload_message.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

using stowbench::fuzz::check;

namespace {

// Parses an arbitrary message from the page and, if it is accepted, checks the fields of a start
// or a cancel. The rule for upload names is spelled out here, apart from the parser: 1 to 64 ASCII
// letters, digits, hyphens or underscores. A name outside it must have been refused.
bool isUploadName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

// A message may come without a name, which passes; a name that is present must not be empty.
void checkName(const stowbench::UploadId& upload) {
    if (upload) check(isUploadName(*upload), "an upload's name keeps to its letters and length");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = stowbench::parseBridgeRequest(text);
    if (const auto* refused = std::get_if<stowbench::BridgeParseError>(&parsed)) {
        check(!refused->reason.empty(), "a refusal says why");
        return 0;
    }
    // The error case has returned above, so the variant holds a request here; std::get would throw
    // otherwise.
    const auto& request = std::get<stowbench::BridgeRequest>(parsed);
    if (const auto* start = std::get_if<stowbench::StartUpload>(&request)) {
        check(start->url.starts_with("http://") || start->url.starts_with("https://"), "an upload goes to http(s)");
        checkName(start->upload);
    }
    if (const auto* cancel = std::get_if<stowbench::CancelUpload>(&request)) checkName(cancel->upload);
    return 0;
}
