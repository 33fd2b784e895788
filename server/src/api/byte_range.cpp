/*
 * Turns a Range field and a file size into the bytes to serve. chooseRange() checks the syntax
 * first and falls back to the whole file when it does not fit; only a well-formed range is then
 * held against the size, which may make it unsatisfiable.
 */
#include "byte_range.hpp"

#include "ascii_case.hpp"

#include <charconv>
#include <limits>

namespace stowbench {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Digits only; a value past 64 bits reads as the largest, which is past the
// end of any file.
std::optional<std::uint64_t> number(std::string_view digits) {
    // An empty text is no number, so "bytes=-" ends up as the whole file.
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

RangeChoice chooseRange(std::optional<std::string_view> field, std::uint64_t size) {
    const RangeChoice whole;
    if (!field) return whole;
    std::string_view text = trimmed(*field);
    constexpr std::string_view kUnit = "bytes=";
    if (text.size() < kUnit.size() || !equalsIgnoringCase(text.substr(0, kUnit.size()), kUnit)) return whole;
    text = trimmed(text.substr(kUnit.size()));
    if (text.find(',') != std::string_view::npos) return whole;
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view from = text.substr(0, dash);
    const std::string_view to = text.substr(dash + 1);
    RangeChoice part{RangeChoice::Kind::Part, 0, 0};
    const RangeChoice unsatisfiable{RangeChoice::Kind::Unsatisfiable, 0, 0};
    if (from.empty()) {
        // The last N bytes.
        const std::optional<std::uint64_t> suffix = number(to);
        if (!suffix) return whole;
        if (*suffix == 0 || size == 0) return unsatisfiable;
        // The last 500 bytes of 2000 are 1500 to 1999; a suffix of 2000 or more starts at 0.
        part.first = *suffix >= size ? 0 : size - *suffix;
        part.last = size - 1;
        return part;
    }
    const std::optional<std::uint64_t> first = number(from);
    if (!first) return whole;
    std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    if (!to.empty()) {
        const std::optional<std::uint64_t> given = number(to);
        // A range that runs backwards, such as "5-3", counts as malformed, not as unsatisfiable.
        if (!given || *given < *first) return whole;
        last = *given;
    }
    // Also catches an empty file, where even "0-" has no first byte. Past this line size is at
    // least 1, so size - 1 cannot wrap.
    if (*first >= size) return unsatisfiable;
    part.first = *first;
    // "100-" and "100-9999" of a file of 1000 bytes both end at 999.
    part.last = std::min(last, size - 1);
    return part;
}

}  // namespace stowbench
