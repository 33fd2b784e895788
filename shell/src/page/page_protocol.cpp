#include "page_protocol.hpp"

#include "asset_lookup.hpp"
#include "page_origin.hpp"

namespace stowbench {

namespace {

PageResponse failure(std::string message) {
    return PageResponse{500, "text/plain", std::string(kPageOrigin), std::move(message)};
}

}  // namespace

PageResponse servePageRequest(const AssetTable& table, const std::string_view url) {
    const std::string_view withoutQuery = url.substr(0, url.find_first_of("?#"));
    // The scheme handler sees every host of the scheme; only the page origin
    // is ours, so another host never gets the page (nor its storage).
    if (!isOnPageOrigin(withoutQuery)) {
        return failure("not the page origin: " + std::string(withoutQuery));
    }
    const std::string_view requestPath = withoutQuery.substr(kPageOrigin.size());

    auto asset = resolveAsset(table, requestPath);
    if (!asset) {
        return failure(asset.reason());
    }
    return PageResponse{200, std::string(asset->contentType), std::string(kPageOrigin), std::move(asset->body)};
}

}  // namespace stowbench
