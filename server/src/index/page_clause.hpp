#pragma once

#include "filter_clause.hpp"
#include "record_order.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace stowbench {

// How the two indexes differ in the page query: the parameter mark, how a
// text column is compared byte by byte, and how a sort key travels.
enum class SqlDialect {
    Sqlite,    // ?N; text compares by bytes already; the key is bound as a BLOB
    Postgres,  // $N; COLLATE "C" for byte order; the key as hex text cast to bytea
};

// One page of a list query, after the filter's WHERE clause: the condition
// that starts it after the cursor's record, the order, and a LIMIT one past
// the page so that the caller learns whether more follow. `values` continue
// the filter's numbered parameters; `keyValues` says which of them are sort
// keys (bytes, not text).
struct PageClause {
    std::string sql;
    std::vector<std::string> values;
    std::vector<bool> keyValues;
};
[[nodiscard]] PageClause pageClause(const FilterClause& filter, SqlDialect dialect, RecordSort sort, std::size_t limit,
                                    const std::optional<PackageRecord>& after);

// Bytes in PostgreSQL's text form of bytea (hex), for a text parameter.
[[nodiscard]] std::string byteaText(const std::string& bytes);

}  // namespace stowbench
