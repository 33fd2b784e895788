// The framing checks on a request head, from any client: Transfer-Encoding
// values, request targets, raw heads and pending chunk bytes.
#include "../fuzz_check.hpp"
#include "request_framing.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using stowbench::fuzz::check;

// Hands the same bytes to four framing functions in turn: the Transfer-Encoding check, the
// absolute target splitter, the raw field reader and the classifier of pending chunk bytes. No
// result feeds the next call, so a refusal by one does not keep the input from the others.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Up to three Transfer-Encoding fields, split at NUL bytes.
    std::vector<std::string_view> fields;
    // With <= an empty input still gives one empty field, and a NUL at the end gives an empty last
    // one. When no NUL is left, min picks the end of the text, and the next start lies past it.
    for (std::size_t at = 0; at <= text.size() && fields.size() < 3;) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    const auto fault = stowbench::checkFraming(fields, 1);
    check(!fault || fault->status == 400 || fault->status == 501, "a fault is 400 or 501");
    check(!fault || !fault->reason.empty(), "a fault says why");

    if (const auto split = stowbench::splitAbsoluteTarget(text)) {
        check(split->target.starts_with('/'), "the target becomes a path");
        check(split->target.size() <= text.size() + 1 && split->authority.size() <= text.size(), "never grows");
        check(split->authority.find_first_of("/?@") == std::string_view::npos, "the authority is a host and port");
    }

    if (const auto origin = stowbench::rawFieldValue(text, "Origin")) {
        // Strictly smaller, since the field's name takes up room in the head as well.
        check(origin->size() < text.size(), "the value lies inside the head");
        check(origin->find_first_of("\r\n") == std::string::npos, "the value is one line");
    }

    (void)stowbench::classifyPendingChunkBytes(text);
    return 0;
}
