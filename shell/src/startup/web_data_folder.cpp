/*
 * Joins the identifier onto the per-user data and cache folders as plain text, without touching
 * the disk, and gives both paths or neither.
 */
#include "web_data_folder.hpp"

namespace stowbench {

namespace {

std::optional<std::string> under(std::string_view base, const std::string_view name) {
    if (base.empty() || base.front() != '/') {
        return std::nullopt;
    }
    // The size test keeps a base of "/" whole: "/srv//" shrinks to "/srv", while "/" stays and
    // gets no second slash below.
    while (base.size() > 1 && base.ends_with('/')) {
        base.remove_suffix(1);
    }
    std::string folder(base);
    if (!folder.ends_with('/')) {
        folder.push_back('/');
    }
    folder.append(name);
    return folder;
}

}  // namespace

std::optional<WebDataFolders> webDataFolders(const std::string_view userDataDir, const std::string_view userCacheDir,
                                             const std::string_view identifier) {
    auto data = under(userDataDir, identifier);
    auto cache = under(userCacheDir, identifier);
    if (!data || !cache) {
        return std::nullopt;
    }
    return WebDataFolders{std::move(*data), std::move(*cache)};
}

}  // namespace stowbench
