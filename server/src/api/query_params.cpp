/*
 * Decodes a request's query into names and values and turns them into a record filter.
 * decodeFormQuery() keeps repeated names in the multimap, so that takeParam() and parseQuery() can
 * refuse them by their count. parseQuery() fails on names outside `allowed`, so a parameter that
 * is no part of the filter, such as a count for parseCount(), is to be taken out with takeParam()
 * first.
 */
#include "query_params.hpp"

#include "path_segment.hpp"

#include <algorithm>

namespace stowbench {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `a%2Fb+c` becomes `a/b c`. An escape cut off by the end, as in `%4`, gets -1 for the absent
// digit and fails just as a wrong digit does.
Result<std::string> decodeComponent(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%') {
            const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) return Failure{"malformed percent-encoding in the query"};
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

Result<QueryParams> decodeFormQuery(std::string_view query) {
    QueryParams params;
    while (!query.empty()) {
        // Pairs are split before decoding, so %26 and %3D stay data. `a=b=c&&d` gives a the value
        // `b=c`, skips the empty pair and gives d an empty value.
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        auto name = decodeComponent(pair.substr(0, eq));
        auto value = decodeComponent(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!name) return Failure{name.reason()};
        if (!value) return Failure{value.reason()};
        params.emplace(std::move(*name), std::move(*value));
    }
    return params;
}

Result<RecordFilter> parseQuery(const QueryParams& params, const std::vector<std::string_view>& allowed) {
    RecordFilter filter;
    // upper_bound() jumps past all entries of a name, so each name is visited once.
    for (auto it = params.begin(); it != params.end(); it = params.upper_bound(it->first)) {
        const std::string& name = it->first;
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            std::string names;
            for (const std::string_view a : allowed) names += (names.empty() ? "" : ", ") + std::string(a);
            return Failure{"unknown query parameter \"" + name + "\" (expected: " + names + ")"};
        }
        // Counted before empty values are skipped: `os=&os=linux` is refused too.
        if (params.count(name) > 1) return Failure{"query parameter \"" + name + "\" is given more than once"};
        const std::string& value = it->second;
        if (value.empty()) continue;
        if (const auto safe = checkSegment(value); !safe) return Failure{name + " " + safe.reason()};
        if (name == "os") {
            if (value != "linux" && value != "windows") {
                return Failure{"os must be \"linux\" or \"windows\", not \"" + value + "\""};
            }
            filter.os = value;
        } else if (name == "distro") {
            filter.distro = value;
        } else if (name == "release") {
            filter.release = value;
        } else if (name == "package") {
            filter.package = value;
        } else if (name == "version") {
            filter.version = value;
        }
    }
    return filter;
}

Result<std::optional<std::string>> takeParam(QueryParams& params, const std::string& name) {
    if (params.count(name) > 1) return Failure{"query parameter \"" + name + "\" is given more than once"};
    const auto found = params.find(name);
    if (found == params.end()) return std::optional<std::string>();
    // The value is moved out before erase() destroys its entry. A parameter that is present but
    // empty comes back as an empty string, not as nothing.
    std::optional<std::string> value = std::move(found->second);
    params.erase(found);
    return value;
}

Result<std::size_t> parseCount(const std::string& name, std::string_view text, std::size_t most) {
    const Failure bad{name + " must be a whole number from 1 to " + std::to_string(most) + ", not \"" +
                      std::string(text) + "\""};
    // Nine digits reach 999999999 at most, which fits even a 32-bit size_t, so the sum below
    // cannot overflow before it is compared with `most`. Leading zeros count towards the nine:
    // `007` is 7.
    if (text.empty() || text.size() > 9) return bad;
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return bad;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (value < 1 || value > most) return bad;
    return value;
}

}  // namespace stowbench
