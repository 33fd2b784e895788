#pragma once

#include "asset_table.hpp"
#include "result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace stowbench {

// The decompressed bytes stored under exactly this key. A damaged stream
// behaves as a missing entry.
[[nodiscard]] std::optional<std::string> lookupAsset(const AssetTable& table, std::string_view key);

struct ResolvedAsset {
    std::string body;
    std::string_view contentType;
};

// Turns a request path (still percent-encoded, without query or fragment)
// into bytes and a content type: the exact key, then with ".html", then with
// "/index.html", then the page itself. Fails with "asset not found: " and
// the normalised path.
[[nodiscard]] Result<ResolvedAsset> resolveAsset(const AssetTable& table, std::string_view requestPath);

}  // namespace stowbench
