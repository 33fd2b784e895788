/*
 * Translates a RecordFilter into column and value pairs, one for each field that is set, and tells
 * which column names identify a package.
 */
#include "record_index.hpp"

namespace stowbench {

bool isIdentityColumn(const std::string& column) {
    return column == "os" || column == "distro" || column == "release" || column == "package";
}

std::vector<std::pair<const char*, std::string>> filterConditions(const RecordFilter& filter) {
    std::vector<std::pair<const char*, std::string>> conditions;
    const std::pair<const char*, const std::optional<std::string>*> columns[] = {
        {"os", &filter.os}, {"distro", &filter.distro}, {"release", &filter.release}, {"package", &filter.package}};
    for (const auto& [column, value] : columns) {
        // *value is the optional and **value its string, so an unset field adds no condition.
        if (*value) conditions.emplace_back(column, **value);
    }
    return conditions;
}

}  // namespace stowbench
