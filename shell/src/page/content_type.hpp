#pragma once

#include <optional>
#include <string_view>

namespace stowbench {

// What the body's first bytes say it is: HTML by the HTML patterns of the
// WHATWG sniffing rules, XML, a shell script, or one of a few well-known
// binary signatures. Nothing when the body is not recognised.
[[nodiscard]] std::optional<std::string_view> sniffContentType(std::string_view body);

// The type for the text after the last "." of the path (the whole path when
// it has none); exact and case-sensitive, "text/html" for anything unlisted.
[[nodiscard]] std::string_view contentTypeForExtension(std::string_view path);

// The type served for a body requested under this path: an SVG path goes
// straight to the extension table, otherwise a sniffed type other than
// "text/plain" wins over the extension.
[[nodiscard]] std::string_view chooseContentType(std::string_view requestedPath, std::string_view body);

}  // namespace stowbench
