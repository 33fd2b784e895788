// The query of the two GET requests, from any client.
#include "../fuzz_check.hpp"
#include "path_segment.hpp"
#include "query_params.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using stowbench::fuzz::check;

namespace {

// Decodes an arbitrary query, writes the pairs out again with formEncode and requires a second
// decoding to give equal pairs; the first pairs then go through parseQuery. A refusal at either
// stage ends the run once it has shown a reason. In formEncode a blank becomes a plus sign, and a
// byte outside the unreserved set becomes a percent sign with two upper-case hex digits.
std::string formEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ') {
            out += '+';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                   c == '.' || c == '_') {
            out += c;
        } else {
            // Byte 0xE9 splits into 14 and 9 and is written %E9. The unsigned copy keeps both
            // indexes within 0 to 15; a negative char would shift to a negative index.
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    const auto decoded = stowbench::decodeFormQuery(query);
    if (!decoded) {
        check(!decoded.reason().empty(), "a refusal says why");
        return 0;
    }
    const stowbench::QueryParams& params = *decoded;

    // Written again the way the client writes it, the pairs decode the same.
    std::string written;
    for (const auto& [name, value] : params) {
        check(name.size() <= size && value.size() <= size, "decoding never grows");
        // Each pair adds at least its equals sign, so an empty text means that no pair has been
        // written yet.
        written += (written.empty() ? "" : "&") + formEncode(name) + "=" + formEncode(value);
    }
    const auto again = stowbench::decodeFormQuery(written);
    check(again && *again == params, "round trip");

    const auto filter = stowbench::parseQuery(params, {"os", "package", "distro", "release"});
    if (!filter) {
        check(!filter.reason().empty(), "a refusal says why");
        return 0;
    }
    check(!filter->os || *filter->os == "linux" || *filter->os == "windows", "os is linux or windows");
    // A parameter that was not given is an empty optional and passes.
    for (const auto* value : {&filter->distro, &filter->release, &filter->package}) {
        check(!*value || stowbench::checkSegment(**value).ok(), "values are safe names");
    }
    return 0;
}
