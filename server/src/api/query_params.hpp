#pragma once

#include "package_record.hpp"
#include "result.hpp"

#include <map>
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

}  // namespace stowbench
