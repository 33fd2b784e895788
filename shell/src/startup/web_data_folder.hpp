#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stowbench {

struct WebDataFolders {
    std::string data;  // the profile, local storage included
    std::string cache;
};

// The folders named by the identifier under the per-user data and cache
// folders. Nothing when either base is unknown (empty or not absolute): the
// web view then keeps its own default location.
[[nodiscard]] std::optional<WebDataFolders> webDataFolders(std::string_view userDataDir, std::string_view userCacheDir,
                                                           std::string_view identifier);

}  // namespace stowbench
