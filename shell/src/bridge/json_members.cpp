/*
 * Reads a string member of a bridge message, refusing by exception, and tests a URL by its scheme.
 */
#include "json_members.hpp"

namespace stowbench {

std::string textMember(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) {
        throw MessageRefusal{std::string("\"") + name + "\" must be a string"};
    }
    return found->get<std::string>();
}

bool isHttpUrl(const std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

}  // namespace stowbench
