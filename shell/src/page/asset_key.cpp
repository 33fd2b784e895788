/*
 * Builds a table key in one pass over the path, writing "/" before each segment it keeps.
 */
#include "asset_key.hpp"

namespace stowbench {

std::string assetKey(const std::string_view relativePath) {
    std::string key;
    std::size_t start = 0;
    // The end position itself is still visited, as an empty segment that is dropped; the step past
    // it ends the loop. An empty path therefore gives "/".
    while (start <= relativePath.size()) {
        std::size_t end = relativePath.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = relativePath.size();
        }
        const std::string_view segment = relativePath.substr(start, end - start);
        if (!segment.empty() && segment != ".") {
            key.push_back('/');
            key.append(segment);
        }
        start = end + 1;
    }
    return key.empty() ? std::string(1, '/') : key;
}

}  // namespace stowbench
