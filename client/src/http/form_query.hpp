#pragma once
// A query string as an HTML form writes it (application/x-www-form-urlencoded):
// pairs in the given order, a space as '+', every byte but letters, digits
// and "*-._" percent-encoded with upper-case digits.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stowbench {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

[[nodiscard]] std::string encodeFormComponent(std::string_view text);
[[nodiscard]] std::string encodeFormQuery(const QueryPairs& pairs);

}  // namespace stowbench
