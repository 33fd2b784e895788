#pragma once

#include "asset_table.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace stowbench {

// The decompressed bytes stored under exactly this key. A damaged stream
// behaves as a missing entry.
[[nodiscard]] std::optional<std::string> lookupAsset(const AssetTable& table, std::string_view key);

struct ResolvedAsset {
    std::string body;
    std::string_view contentType;
};

struct AssetNotFound {
    std::string message;  // "asset not found: " + the normalised path
};

// Turns a request path (still percent-encoded, without query or fragment)
// into bytes and a content type: the exact key, then with ".html", then with
// "/index.html", then the page itself.
[[nodiscard]] std::variant<ResolvedAsset, AssetNotFound> resolveAsset(const AssetTable& table,
                                                                      std::string_view requestPath);

}  // namespace stowbench
