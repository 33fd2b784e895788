#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace stowbench {

// What a Range header field asks of a file of a given size. Only a single
// byte range is served; a field that is malformed, names another unit or
// asks for several ranges is ignored, as HTTP allows, and the whole file
// goes out.
struct RangeChoice {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;  // of a Part, both inclusive
    std::uint64_t last = 0;
};

[[nodiscard]] RangeChoice chooseRange(std::optional<std::string_view> field, std::uint64_t size);

}  // namespace stowbench
