/*
 * Turns a record filter into WHERE text plus the values bound to it. The public clause functions
 * share one builder and differ in parameter mark and column form. An empty filter with no
 * non-empty column yields empty SQL, which callers test before appending conditions and further
 * numbered parameters.
 */
#include "filter_clause.hpp"

#include <stdexcept>

namespace stowbench {

// Returns the caller's own string, so the reference lives only as long as the argument.
const std::string& identityColumn(const std::string& column) {
    if (column != "os" && column != "distro" && column != "release" && column != "package") {
        throw std::invalid_argument("index: not an identity column: " + column);
    }
    return column;
}

namespace {

// How a page query writes the filter's columns (see the header).
enum class ColumnForm { Plain, SqliteOutsidePackage, PostgresBytes };

FilterClause buildFilterClause(const RecordFilter& filter, const char parameterMark,
                               const std::string_view nonEmptyColumn, const ColumnForm form) {
    FilterClause clause;
    const std::pair<const char*, const std::optional<std::string>*> columns[] = {{"os", &filter.os},
                                                                                 {"distro", &filter.distro},
                                                                                 {"release", &filter.release},
                                                                                 {"package", &filter.package},
                                                                                 {"version", &filter.version}};
    const auto nextCondition = [&clause](const int conditions) { clause.sql += conditions == 0 ? " WHERE " : " AND "; };
    int conditions = 0;
    for (const auto& [column, value] : columns) {
        // An unset field adds nothing; one set to the empty string still becomes a condition.
        if (!*value) continue;
        nextCondition(conditions++);
        // Pushed before the mark is written, so the new size is its 1-based number.
        clause.values.push_back(**value);
        // With os and package set, SQLite gets " WHERE +os = ?1 AND package = ?2"; without a
        // package no column gets the plus.
        const bool unindexed =
            form == ColumnForm::SqliteOutsidePackage && filter.package && std::string_view(column) != "package";
        clause.sql += (unindexed ? "+" : "") + std::string(column) +
                      (form == ColumnForm::PostgresBytes ? " COLLATE \"C\"" : "") + " = " + parameterMark +
                      std::to_string(clause.values.size());
    }
    if (!nonEmptyColumn.empty()) {
        // Still zero here if no field was set, which makes this condition open the WHERE.
        nextCondition(conditions);
        clause.sql += std::string(nonEmptyColumn) + " <> ''";
    }
    return clause;
}

}  // namespace

FilterClause filterClause(const RecordFilter& filter, const char parameterMark, const std::string_view nonEmptyColumn) {
    return buildFilterClause(filter, parameterMark, nonEmptyColumn, ColumnForm::Plain);
}

FilterClause sqlitePageFilterClause(const RecordFilter& filter) {
    return buildFilterClause(filter, '?', {}, ColumnForm::SqliteOutsidePackage);
}

FilterClause postgresPageFilterClause(const RecordFilter& filter) {
    return buildFilterClause(filter, '$', {}, ColumnForm::PostgresBytes);
}

}  // namespace stowbench
