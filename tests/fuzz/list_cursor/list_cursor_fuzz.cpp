// A cursor comes back from clients as any text: decoding it must never
// crash, and whatever it accepts must be a cursor it would write itself.
#include "../fuzz_check.hpp"
#include "list_cursor.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using stowbench::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto cursor = stowbench::decodeListCursor(text);
    if (!cursor) {
        check(!cursor.reason().empty(), "a refusal says why");
        return 0;
    }
    check(stowbench::encodeListCursor(*cursor) == text, "an accepted cursor is one the server writes");
    return 0;
}
