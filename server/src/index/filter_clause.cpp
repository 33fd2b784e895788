#include "filter_clause.hpp"

#include <stdexcept>

namespace stowbench {

const std::string& identityColumn(const std::string& column) {
    if (column != "os" && column != "distro" && column != "release" && column != "package") {
        throw std::invalid_argument("index: not an identity column: " + column);
    }
    return column;
}

namespace {

FilterClause buildFilterClause(const RecordFilter& filter, const char parameterMark,
                               const std::string_view nonEmptyColumn, const bool packageIndexOnly) {
    FilterClause clause;
    const std::pair<const char*, const std::optional<std::string>*> columns[] = {{"os", &filter.os},
                                                                                 {"distro", &filter.distro},
                                                                                 {"release", &filter.release},
                                                                                 {"package", &filter.package},
                                                                                 {"version", &filter.version}};
    const auto nextCondition = [&clause](const int conditions) { clause.sql += conditions == 0 ? " WHERE " : " AND "; };
    int conditions = 0;
    for (const auto& [column, value] : columns) {
        if (!*value) continue;
        nextCondition(conditions++);
        clause.values.push_back(**value);
        const bool unindexed = packageIndexOnly && filter.package && std::string_view(column) != "package";
        clause.sql +=
            (unindexed ? "+" : "") + std::string(column) + " = " + parameterMark + std::to_string(clause.values.size());
    }
    if (!nonEmptyColumn.empty()) {
        nextCondition(conditions);
        clause.sql += std::string(nonEmptyColumn) + " <> ''";
    }
    return clause;
}

}  // namespace

FilterClause filterClause(const RecordFilter& filter, const char parameterMark, const std::string_view nonEmptyColumn) {
    return buildFilterClause(filter, parameterMark, nonEmptyColumn, false);
}

FilterClause sqlitePageFilterClause(const RecordFilter& filter) { return buildFilterClause(filter, '?', {}, true); }

}  // namespace stowbench
