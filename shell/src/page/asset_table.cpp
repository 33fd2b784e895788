/*
 * Searches the entries in order, so the first of two equal keys wins; the result views the stored
 * bytes.
 */
#include "asset_table.hpp"

#include <algorithm>

namespace stowbench {

std::optional<std::span<const std::uint8_t>> AssetTable::find(const std::string_view key) const {
    const auto it = std::ranges::find(entries_, key, &AssetEntry::key);
    if (it == entries_.end()) {
        return std::nullopt;
    }
    return it->compressed;
}

}  // namespace stowbench
