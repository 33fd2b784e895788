#pragma once
// Reading the members of a bridge message that the page sent as JSON. Each
// reader throws MessageRefusal, with the words the page is told, when the
// member is missing or of another type; a message's parser catches it once.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

namespace stowbench {

struct MessageRefusal {
    std::string reason;
};

// The string member `name`.
[[nodiscard]] std::string textMember(const nlohmann::json& object, const char* name);

// The whole-number member `name`, refused when it does not fit `Integer`.
template <typename Integer>
[[nodiscard]] Integer integerMember(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found != object.end()) {
        if (found->is_number_unsigned() && std::in_range<Integer>(found->get<std::uint64_t>())) {
            return static_cast<Integer>(found->get<std::uint64_t>());
        }
        if (found->is_number_integer() && std::in_range<Integer>(found->get<std::int64_t>())) {
            return static_cast<Integer>(found->get<std::int64_t>());
        }
    }
    throw MessageRefusal{std::string("\"") + name + "\" must be a whole number in range"};
}

// Whether `url` is one the shell may send a request to.
[[nodiscard]] bool isHttpUrl(std::string_view url);

}  // namespace stowbench
