#pragma once

#include "repository_layout.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

// Decodes an application/x-www-form-urlencoded query (the text after '?'):
// '+' is a blank, %XX a byte. Throws ServiceError 400 on a broken escape.
std::multimap<std::string, std::string> decodeFormQuery(std::string_view query);

// Turns decoded query parameters into a filter. Only names in `allowed` may
// appear, each at most once; an empty value narrows nothing; a non-empty
// value must be a safe name, and os "linux" or "windows". Throws
// ServiceError 400 naming the fault.
RecordFilter parseQuery(const std::multimap<std::string, std::string>& params,
                        const std::vector<std::string_view>& allowed);

}  // namespace stowbench
