// Names come from clients as any bytes, and list answers write them by
// hand: what is written must be what the JSON library writes for every
// other answer.
#include "../fuzz_check.hpp"
#include "json_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

using stowbench::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string written;
    stowbench::appendJsonString(written, text);
    check(written == stowbench::toJsonText(stowbench::Json(text)), "a string is written as the JSON library writes it");
    return 0;
}
