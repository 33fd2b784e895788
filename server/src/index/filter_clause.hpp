#pragma once

#include "repository_layout.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

// The column of a distinct() query, when it is one of the identity columns
// ("os", "distro", "release", "package"); anything else is a fault of the
// caller, thrown as std::invalid_argument before it comes near a query.
[[nodiscard]] const std::string& identityColumn(const std::string& column);

// The WHERE clause of a filter, for both indexes: the column names are our
// own, the values travel as numbered query parameters (`?1` for SQLite, `$1`
// for PostgreSQL) in the order of `values`. A `nonEmptyColumn` also keeps
// only rows where that column is not empty.
struct FilterClause {
    std::string sql;
    std::vector<std::string> values;
};
[[nodiscard]] FilterClause filterClause(const RecordFilter& filter, char parameterMark,
                                        std::string_view nonEmptyColumn = {});

}  // namespace stowbench
