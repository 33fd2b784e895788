#pragma once
// Checks that every index engine must pass, run on SQLite by the unit suite
// and on PostgreSQL by the engines suite.

#include "record_index.hpp"

namespace stowbench::test {

// A page's total agrees with the records the filter selects, for filters of
// every shape, after inserts, removals and a transaction rolled back.
void expectTotalsAndOptionsMatchRecords(RecordIndex& index);

// The package names a part narrows to are those containsIgnoringAsciiCase
// keeps, byte for byte: names and parts with the pattern characters of
// LIKE, mixed case, letters beyond ASCII and parts of their bytes.
void expectPackageNamesFollowTheRule(RecordIndex& index);

// Readers running beside a writer that adds and removes records in
// transactions of several records each see every transaction whole or not
// at all, and a page's total always agrees with its records.
void expectReadersSeeWholeTransactions(RecordIndex& index);

}  // namespace stowbench::test
