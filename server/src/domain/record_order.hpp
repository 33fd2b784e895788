#pragma once

#include "package_record.hpp"

namespace stowbench {

// The orders a list may come in, both newest first.
enum class RecordSort {
    Version,  // the version order, then the rest of the identity
    Added,    // the upload time, then as Version
};

// Whether `a` comes before `b`. Total over record identities, so a record
// names a place in a list that stays put while others come and go.
[[nodiscard]] bool comesBefore(RecordSort sort, const PackageRecord& a, const PackageRecord& b);

}  // namespace stowbench
