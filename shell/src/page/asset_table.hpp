#pragma once
// The page's files as they travel inside the executable: one Brotli stream
// per file, keyed by its path under the front-end folder ("/main.js").

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace stowbench {

struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
};

class AssetTable {
public:
    constexpr explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

    // The compressed stream stored under exactly this key (byte for byte).
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> find(std::string_view key) const;

    [[nodiscard]] constexpr std::span<const AssetEntry> entries() const { return entries_; }

private:
    std::span<const AssetEntry> entries_;
};

// The table compiled into this program from the front-end folder.
[[nodiscard]] const AssetTable& embeddedAssets();

}  // namespace stowbench
