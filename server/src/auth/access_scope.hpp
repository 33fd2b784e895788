#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace stowbench {

// What a token may do; each route needs one of these.
enum class Scope { Read, Upload, Sync, Delete };

inline constexpr std::array kAllScopes{Scope::Read, Scope::Upload, Scope::Sync, Scope::Delete};

// The name a scope has in the token file and in answers.
[[nodiscard]] constexpr std::string_view scopeName(Scope scope) {
    switch (scope) {
        case Scope::Read:
            return "read";
        case Scope::Upload:
            return "upload";
        case Scope::Sync:
            return "sync";
        case Scope::Delete:
            return "delete";
    }
    return "?";
}

[[nodiscard]] constexpr std::optional<Scope> scopeNamed(std::string_view name) {
    for (const Scope scope : kAllScopes) {
        if (scopeName(scope) == name) return scope;
    }
    return std::nullopt;
}

// A set of scopes.
class ScopeSet {
public:
    constexpr void add(Scope scope) { bits_ |= bit(scope); }
    [[nodiscard]] constexpr bool has(Scope scope) const { return (bits_ & bit(scope)) != 0; }
    [[nodiscard]] constexpr bool empty() const { return bits_ == 0; }
    friend constexpr bool operator==(ScopeSet, ScopeSet) = default;

private:
    static constexpr unsigned bit(Scope scope) { return 1U << static_cast<unsigned>(scope); }
    unsigned bits_ = 0;
};

}  // namespace stowbench
