#pragma once

#include "record_order.hpp"
#include "result.hpp"

#include <string>
#include <string_view>

namespace stowbench {

// Where the next page of a list begins: the order and the last record of
// the page before, by its identity (and its upload time, for the Added
// order). Opaque to clients: base64url text they hand back as it came.
struct ListCursor {
    RecordSort sort = RecordSort::Version;
    PackageRecord last;
};

[[nodiscard]] std::string encodeListCursor(const ListCursor& cursor);
// Refuses anything encodeListCursor() would not write.
[[nodiscard]] Result<ListCursor> decodeListCursor(std::string_view text);

}  // namespace stowbench
