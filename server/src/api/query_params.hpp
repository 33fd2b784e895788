#pragma once

#include "package_record.hpp"
#include "result.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

using QueryParams = std::multimap<std::string, std::string>;

// Decodes an application/x-www-form-urlencoded query (the text after '?'):
// '+' is a blank, %XX a byte. Fails on a broken escape.
[[nodiscard]] Result<QueryParams> decodeFormQuery(std::string_view query);

// Turns decoded query parameters into a filter. Only names in `allowed` may
// appear, each at most once; an empty value narrows nothing; a non-empty
// value must be a safe name, and os "linux" or "windows". Fails naming the
// fault.
[[nodiscard]] Result<RecordFilter> parseQuery(const QueryParams& params, const std::vector<std::string_view>& allowed);

// Takes the parameter `name` out of `params`: its value, nothing when it is
// absent, a failure when it is given more than once.
[[nodiscard]] Result<std::optional<std::string>> takeParam(QueryParams& params, const std::string& name);

// A count such as a page's limit: decimal digits, from 1 to `most`.
[[nodiscard]] Result<std::size_t> parseCount(const std::string& name, std::string_view text, std::size_t most);

}  // namespace stowbench
