#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace stowbench::test {

inline const std::string kOrigin = "stowbench://localhost";
inline const std::string kBoundary = "----StowbenchTestBoundary7MA4YWxkTrZu0gW";

[[nodiscard]] std::string sha256Hex(const std::string& content);

// One upload as the client forms it: the parts in the client's order, with
// distro and release only for linux. Members left at their defaults make a
// valid upload; a test changes the one thing it is about.
struct Upload {
    std::string os = "linux";
    std::string package = "tool";
    std::string version = "1.0";
    std::string filename = "tool.deb";
    std::string distro = "debian";
    std::string release = "12";
    std::string content = "package bytes\n";
    std::optional<std::string> checksum;                     // default: the right line
    std::optional<std::string> checksumFilename;             // default: filename + ".checksum"
    std::set<std::string> omit;                              // parts to leave out
    std::vector<std::pair<std::string, std::string>> extra;  // parts appended

    [[nodiscard]] std::string checksumText() const {
        return checksum.value_or(sha256Hex(content) + "  " + filename + "\n");
    }
    [[nodiscard]] std::string checksumName() const { return checksumFilename.value_or(filename + ".checksum"); }
};

// The multipart/form-data body with boundary kBoundary.
[[nodiscard]] std::string multipartBody(const Upload& u);

}  // namespace stowbench::test
