/*
 * Gathers the program's name, version and descriptive texts in one compile-time constant, the
 * version both as numbers and as text.
 */
#pragma once

#include "stowbench_version.hpp"

#include <string_view>

namespace stowbench {

struct SemanticVersion {
    int major;
    int minor;
    int patch;
};

// The texts are views, so what they point at must outlive the identity, as string literals do.
struct AppIdentity {
    std::string_view productName;
    SemanticVersion version;
    std::string_view versionText;
    std::string_view identifier;  // names the web data folder
    std::string_view authors;
    std::string_view description;
};

inline constexpr AppIdentity kAppIdentity{
    .productName = "stowbench-ui",
    .version = {kVersionMajor, kVersionMinor, kVersionPatch},
    .versionText = kVersionText,
    .identifier = "com.hovar.stowbenchui",
    .authors = "",
    .description = "",
};

}  // namespace stowbench
