#pragma once

#include "stowbench_version.hpp"

#include <string_view>

namespace stowbench {

struct SemanticVersion {
    int major;
    int minor;
    int patch;
};

struct AppIdentity {
    // Read by the program: the identifier names the application, its web
    // data folder and its icon; name and version text answer --help and
    // --version; the version is what the test-only automation build reports.
    std::string_view identifier;
    std::string_view productName;
    SemanticVersion version;
    std::string_view versionText;
    // What the About window shows: the name a user knows the program by, and
    // where to write when something goes wrong.
    std::string_view displayName;
    std::string_view reportAddress;
};

inline constexpr AppIdentity kAppIdentity{
    .identifier = "com.hovar.stowbenchui",
    .productName = "stowbench-ui",
    .version = {kVersionMajor, kVersionMinor, kVersionPatch},
    .versionText = kVersionText,
    .displayName = "Stowbench UI",
    .reportAddress = "stowbench-ui@hovar.com",
};

}  // namespace stowbench
