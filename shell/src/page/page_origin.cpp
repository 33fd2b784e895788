/*
 * Checks whether a URL belongs to the page origin and builds the URL a window's web view opens
 * first.
 */
#include "page_origin.hpp"

#include "asset_key.hpp"

namespace stowbench {

bool isOnPageOrigin(const std::string_view url) {
    if (!url.starts_with(kPageOrigin)) {
        return false;
    }
    const std::string_view rest = url.substr(kPageOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Result<std::string> pageStartUrl(const PageAddress& address) {
    if (address.kind == PageAddress::Kind::ExternalUrl) {
        return Failure{"the window opens only pages of " + std::string(kPageOrigin) + ", not " +
                       std::string(address.value)};
    }
    const std::string key = assetKey(address.value);
    return std::string(kPageOrigin) + (key == "/index.html" ? "/" : key);
}

}  // namespace stowbench
