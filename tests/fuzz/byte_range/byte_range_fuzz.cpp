// A Range header field is any text a client sends: the choice made of it
// must never name a byte outside the file.
#include "../fuzz_check.hpp"
#include "byte_range.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

using stowbench::RangeChoice;
using stowbench::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first eight bytes give the file's size, the rest is the field.
    std::uint64_t fileSize = 0;
    if (size >= sizeof fileSize) {
        std::memcpy(&fileSize, data, sizeof fileSize);
        data += sizeof fileSize;
        size -= sizeof fileSize;
    }
    const std::string_view field(reinterpret_cast<const char*>(data), size);
    const RangeChoice choice = stowbench::chooseRange(field, fileSize);
    if (choice.kind == RangeChoice::Kind::Part) {
        check(choice.first <= choice.last, "a part is not empty");
        check(choice.last < fileSize, "a part ends inside the file");
    }
    if (choice.kind == RangeChoice::Kind::Unsatisfiable) check(field.find(',') == std::string_view::npos, "one range");
    return 0;
}
