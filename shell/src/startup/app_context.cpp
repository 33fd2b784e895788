/*
 * Gathers the built-in values with a pointer to the caller's asset table, which must outlive the
 * context.
 */
#include "app_context.hpp"

namespace stowbench {

AppContext buildAppContext(const AssetTable& assets) {
    return AppContext{
        .identity = kAppIdentity,
        .windows = {kMainWindow},
        .defaultIcon = defaultIconRgba(),
        .assets = &assets,
        .moveOnly = {},
    };
}

}  // namespace stowbench
