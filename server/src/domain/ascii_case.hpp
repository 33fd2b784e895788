#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace stowbench {

// Compares as HTTP compares header names and media types: ASCII letters in
// any case.
[[nodiscard]] inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace stowbench
