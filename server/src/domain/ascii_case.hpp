#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace stowbench {

// Compares as HTTP compares header names and media types: ASCII letters in
// any case.
[[nodiscard]] inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// An ASCII capital letter as its small letter; every other byte as it is.
[[nodiscard]] constexpr char foldAsciiCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with foldAsciiCase applied to each byte.
[[nodiscard]] inline std::string foldAsciiCase(std::string_view text) {
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) { return foldAsciiCase(c); });
    return folded;
}

// Whether `part` occurs in `text`, ASCII letters in any case; other bytes
// (those of UTF-8 letters too) must match exactly.
[[nodiscard]] inline bool containsIgnoringAsciiCase(std::string_view text, std::string_view part) {
    const auto same = [](char x, char y) { return foldAsciiCase(x) == foldAsciiCase(y); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

}  // namespace stowbench
