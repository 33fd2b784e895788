/*
 * Picks the path, query and headers out of a request, and looks up or sets headers on a response.
 * Header names match in any letter case. The views returned point into the message's own strings,
 * so they must not be used after it is gone or those strings change.
 */
#include "http_message.hpp"

#include "ascii_case.hpp"

#include <algorithm>

namespace stowbench {
namespace {

// A template so that a const list gives a read-only iterator and setHeader one it can write
// through.
template <typename Headers>
auto findHeader(Headers& headers, std::string_view name) {
    return std::find_if(headers.begin(), headers.end(),
                        [&](const auto& header) { return equalsIgnoringCase(header.first, name); });
}

}  // namespace

// Without a '?' find returns npos, and substr then takes the whole target.
std::string_view HttpRequest::path() const { return std::string_view(target).substr(0, target.find('?')); }

std::string_view HttpRequest::query() const {
    const std::size_t mark = target.find('?');
    return mark == std::string::npos ? std::string_view() : std::string_view(target).substr(mark + 1);
}

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
    const auto it = findHeader(headers, name);
    if (it == headers.end()) return std::nullopt;
    return std::string_view(it->second);
}

std::string HttpRequest::headerOr(std::string_view name, std::string_view fallback) const {
    return std::string(header(name).value_or(fallback));
}

std::vector<std::string_view> HttpRequest::allHeaders(std::string_view name) const {
    std::vector<std::string_view> values;
    for (const auto& [field, value] : headers) {
        if (equalsIgnoringCase(field, name)) values.emplace_back(value);
    }
    return values;
}

void HttpResponse::setHeader(std::string_view name, std::string value) {
    const auto it = findHeader(headers, name);
    if (it != headers.end()) {
        // Changes the first match only, keeping its position and the spelling of its name.
        it->second = std::move(value);
    } else {
        headers.emplace_back(std::string(name), std::move(value));
    }
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
    const auto it = findHeader(headers, name);
    if (it == headers.end()) return std::nullopt;
    return std::string_view(it->second);
}

}  // namespace stowbench
