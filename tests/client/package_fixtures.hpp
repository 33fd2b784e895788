#pragma once
// Real packages built in the test by Debian's own tools, and small ar
// archives written by hand for the malformed cases those tools never make.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace stowbench::test {

struct DebFixture {
    std::string name;
    std::string version;
    // dpkg-deb's -Z: gzip, xz, zstd or none.
    std::string compression = "xz";
    // Bytes of incompressible data in the package, after the control member.
    std::size_t dataBytes = 0;
};

struct RpmFixture {
    std::string name;
    std::string version;
    std::string release;
    std::string epoch{};  // empty: none
};

// Builds the package in `folder` and returns its path; fails the test when
// the tool fails.
[[nodiscard]] std::filesystem::path buildDeb(const std::filesystem::path& folder, const DebFixture& fixture);
[[nodiscard]] std::filesystem::path buildRpm(const std::filesystem::path& folder, const RpmFixture& fixture);

[[nodiscard]] std::string readBytes(const std::filesystem::path& path);

// An ar archive of these members, in this order.
[[nodiscard]] std::string arArchive(const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace stowbench::test
