// Every accepted name becomes exactly one entry of a folder on disk.
#include "../fuzz_check.hpp"
#include "path_segment.hpp"
#include "text_encoding.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

using stowbench::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);

    // Two independent UTF-8 decoders, the server's check and the shell's
    // repair, must agree on what is well-formed.
    const bool valid = stowbench::repairUtf8(value) == value;
    const auto safe = stowbench::checkSegment(value);
    if (!safe) {
        if (safe.reason().find("UTF-8") != std::string::npos) check(!valid, "refused as UTF-8 only when it is not");
        return 0;
    }
    check(valid, "safe names are valid UTF-8");
    check(!value.empty() && value.size() <= stowbench::kMaxSegmentBytes, "1 to 255 bytes");
    check(value != "." && value != "..", "neither . nor ..");
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        check(c != '/' && c != '\\', "no separator");
        check(byte >= 0x20 && byte != 0x7F, "no ASCII control character");
    }
    const std::filesystem::path path = std::filesystem::path("root") / value;
    check(path.parent_path() == "root" && path.filename() == value, "exactly one entry below the folder");

    // A name that reads as itself has no blank at either end and no override.
    if (stowbench::checkDisplayable(value)) {
        check(value.front() != ' ' && value.back() != ' ', "no blank at either end");
        check(value.find("\u202e") == std::string_view::npos, "no right-to-left override");
    }
    return 0;
}
