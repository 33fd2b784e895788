/*
 * Answers page requests from the compressed table. The path is decoded and turned into four
 * candidate keys, and the first whose stream decompresses supplies the body. The content type is
 * then chosen from the path and that body.
 */
#include "asset_lookup.hpp"

#include "asset_key.hpp"
#include "brotli_decode.hpp"
#include "content_type.hpp"
#include "text_encoding.hpp"

#include <array>

namespace stowbench {

std::optional<std::string> lookupAsset(const AssetTable& table, const std::string_view key) {
    const auto compressed = table.find(key);
    if (!compressed) {
        return std::nullopt;
    }
    return decompressBrotli(*compressed);
}

Result<ResolvedAsset> resolveAsset(const AssetTable& table, std::string_view requestPath) {
    // One trailing slash goes, so "docs/" tries "/docs", "/docs.html", "/docs/index.html" and at
    // last "/index.html".
    if (requestPath.ends_with('/')) {
        requestPath.remove_suffix(1);
    }
    std::string path = percentDecode(requestPath);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }

    const std::array<std::string, 4> candidates{
        assetKey(path),
        assetKey(path + ".html"),
        assetKey(path + "/index.html"),
        std::string("/index.html"),
    };
    for (const std::string& key : candidates) {
        std::optional<std::string> body = lookupAsset(table, key);
        if (!body) {
            continue;
        }
        // The type follows what was asked for, not the key that answered.
        const std::string_view contentType = chooseContentType(path, *body);
        if (key.ends_with(".html")) {
            *body = repairUtf8(*body);
        }
        // Moving the body leaves contentType valid, because it views a constant and not the body.
        return ResolvedAsset{std::move(*body), contentType};
    }
    return Failure{"asset not found: " + path};
}

}  // namespace stowbench
