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

// The same for a page of one package's list in SQLite: the other columns
// are written `+column`, which keeps their indexes out of the plan. Its
// statistics average over all packages (mostly a record or two each), so
// SQLite would otherwise pick the identity index and sort a large package
// whole instead of reading it in order from a package's order index.
[[nodiscard]] FilterClause sqlitePageFilterClause(const RecordFilter& filter);

// The same for PostgreSQL: each column compared under COLLATE "C", the
// collation of the page's order and of its indexes. A column equal to one
// value then drops out of the order, and the page reads in order from a
// page index; under the database's collation it would not (its equality
// is another collation's), and the order's ties would be sorted. Equality
// is the same in both, byte for byte.
[[nodiscard]] FilterClause postgresPageFilterClause(const RecordFilter& filter);

}  // namespace stowbench
