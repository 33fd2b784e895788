#pragma once

#include "app_identity.hpp"
#include "asset_table.hpp"
#include "default_icon.hpp"
#include "window_definition.hpp"

#include <span>
#include <vector>

namespace stowbench {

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
    AppIdentity identity;
    std::vector<WindowDefinition> windows;
    std::span<const std::uint8_t, kDefaultIconBytes> defaultIcon;
    const AssetTable* assets;

    [[no_unique_address]] MoveOnly moveOnly;
};

[[nodiscard]] AppContext buildAppContext(const AssetTable& assets);

}  // namespace stowbench
