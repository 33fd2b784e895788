/*
 * Tells URLs on the page origin from others by the prefix and the character that follows it.
 */
#include "page_origin.hpp"

namespace stowbench {

bool isOnPageOrigin(const std::string_view url) {
    if (!url.starts_with(kPageOrigin)) {
        return false;
    }
    const std::string_view rest = url.substr(kPageOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace stowbench
