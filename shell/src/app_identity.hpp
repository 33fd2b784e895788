#pragma once

#include <string_view>

namespace stowbench {

struct SemanticVersion {
    int major;
    int minor;
    int patch;
};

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
    .version = {0, 1, 0},
    .versionText = "0.1.0",
    .identifier = "com.hovar.stowbenchui",
    .authors = "",
    .description = "",
};

}  // namespace stowbench
