#pragma once

#include "asset_table.hpp"

#include <string>
#include <string_view>

namespace stowbench {

struct PageResponse {
    int status;
    std::string contentType;
    std::string accessControlAllowOrigin;
    std::string body;
};

// Answers one request of the web view to the page origin from the URL alone:
// method, headers and body play no part.
[[nodiscard]] PageResponse servePageRequest(const AssetTable& table, std::string_view url);

}  // namespace stowbench
