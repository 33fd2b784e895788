#pragma once

#include "page/asset_table.hpp"
#include "startup/app_identity.hpp"
#include "startup/default_icon.hpp"
#include "startup/window_definition.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace stowbench {

// Kept for completeness: nothing reads these. The values say what the
// program does without them: no content security policy, no script API of
// the shell, prototypes not frozen, the page from the folder compiled into
// the asset table and no development server.
struct AppSettings {
    std::optional<std::string_view> contentSecurityPolicy;
    bool withGlobalShellApi;
    bool freezePrototypes;
    std::string_view frontendDist;
    std::optional<std::string_view> devUrl;
};

inline constexpr AppSettings kAppSettings{
    .contentSecurityPolicy = std::nullopt,
    .withGlobalShellApi = false,
    .freezePrototypes = false,
    .frontendDist = "../frontend",
    .devUrl = std::nullopt,
};

// Lets an aggregate be moved but never copied.
struct MoveOnly {
    MoveOnly() = default;
    MoveOnly(const MoveOnly&) = delete;
    MoveOnly& operator=(const MoveOnly&) = delete;
    MoveOnly(MoveOnly&&) = default;
    MoveOnly& operator=(MoveOnly&&) = default;
    ~MoveOnly() = default;
};

// Built once at start-up and read-only afterwards. Moved, never copied: the
// icon pixels and the asset data stay in the executable and are borrowed.
struct AppContext {
    // Read by the platform layer.
    AppIdentity identity;
    std::vector<WindowDefinition> windows;
    std::span<const std::uint8_t, kDefaultIconBytes> defaultIcon;
    const AssetTable* assets;

    // Kept for completeness: nothing reads it.
    AppSettings settings;

    [[no_unique_address]] MoveOnly moveOnly;
};

[[nodiscard]] AppContext buildAppContext(const AssetTable& assets);

}  // namespace stowbench
