#pragma once
// What a package file tells about itself: the five upload values, each
// empty where neither the package nor its name says.

#include <string>

namespace stowbench {

struct PackageMetadata {
    std::string os{};
    std::string packageName{};
    std::string version{};
    // Suggestions only: a package rarely names the release it was built for.
    std::string distro{};
    std::string release{};

    bool operator==(const PackageMetadata&) const = default;
};

inline constexpr const char* kOsLinux = "linux";
inline constexpr const char* kOsWindows = "windows";

}  // namespace stowbench
