/*
 * Builds a RecordFilter from decoded parameters, throwing ServiceError 400 at the first fault.
 * Names are visited in the map's sorted order, so with several faults the one reported follows
 * that order, not the order in the URL.
 */
#include "query_params.hpp"

#include <algorithm>

#include "path_segment.hpp"
#include "service_error.hpp"

namespace stowbench {

RecordFilter parse_query(const std::multimap<std::string, std::string>& params,
                         const std::vector<std::string_view>& allowed) {
  RecordFilter filter;
  // upper_bound jumps past all entries with the same name, so each distinct name is handled once
  // and it->second is its first value.
  for (auto it = params.begin(); it != params.end(); it = params.upper_bound(it->first)) {
    const std::string& name = it->first;
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      std::string names;
      for (const std::string_view a : allowed) names += (names.empty() ? "" : ", ") + std::string(a);
      throw ServiceError(400, "unknown query parameter \"" + name + "\" (expected: " + names + ")");
    }
    if (params.count(name) > 1) throw ServiceError(400, "query parameter \"" + name + "\" is given more than once");
    const std::string& value = it->second;
    // Comes after the duplicate check, so "os=&os=linux" is refused rather than read as linux.
    if (value.empty()) continue;
    if (const auto reason = unsafe_segment_reason(value)) throw ServiceError(400, name + " " + *reason);
    if (name == "os") {
      if (value != "linux" && value != "windows") {
        throw ServiceError(400, "os must be \"linux\" or \"windows\", not \"" + value + "\"");
      }
      filter.os = value;
    } else if (name == "distro") {
      filter.distro = value;
    } else if (name == "release") {
      filter.release = value;
    } else if (name == "package") {
      filter.package = value;
    }
  }
  return filter;
}

}  // namespace stowbench
