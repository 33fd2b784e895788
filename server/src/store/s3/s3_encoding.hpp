#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stowbench {

// The query of an S3 request as name and value pairs, in the order given.
using S3QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes every byte except the unreserved ones (letters, digits,
// '-', '.', '_', '~'), with upper-case hexadecimal digits: the form that
// signature version 4 signs.
[[nodiscard]] std::string percentEncodeStrict(std::string_view text);

// An object key as a URL path: each '/'-separated segment encoded on its
// own, the separators kept.
[[nodiscard]] std::string encodeKeyPath(std::string_view key);

// The query string in canonical order (sorted by name, then value), names
// and values encoded strictly and always joined by '='. Sent this way, the
// request carries exactly the string that its signature covers.
[[nodiscard]] std::string canonicalQuery(S3QueryPairs params);

}  // namespace stowbench
