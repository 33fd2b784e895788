#pragma once

#include "token_file.hpp"

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

// The token file as the server uses it: read at start, and read again as
// soon as it changes, so that a revoked token is refused with the next
// request. Whether it changed is a stat() per lookup (device, inode, size,
// modification and change times): it costs a system call, needs no thread,
// and sees an edit in place as well as a file renamed over it, which a
// watch on the file itself would miss.
class TokenRegistry {
public:
    // Throws std::runtime_error naming the file and what is wrong with it.
    explicit TokenRegistry(std::filesystem::path file);

    struct Lookup {
        enum class Kind { Known, Unknown, Unavailable } kind = Kind::Unknown;
        std::string name;  // Known
        ScopeSet scopes;   // Known
    };
    // The token whose secret is `secret`. Unavailable while the file cannot
    // be read or parsed: then no token is accepted (the log says why).
    [[nodiscard]] Lookup find(std::string_view secret);

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

private:
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        [[nodiscard]] bool operator==(const Stamp& other) const;
    };
    // The file's entries, or why they cannot be had.
    [[nodiscard]] Result<std::vector<TokenEntry>> read(Stamp& stamp) const;
    void refreshIfChanged();

    std::filesystem::path file_;
    std::mutex mutex_;
    std::optional<Stamp> stamp_;  // of what entries_ came from; none while unavailable
    std::vector<TokenEntry> entries_;
    std::optional<std::string> fault_;
};

// Reads a token file whole and parses it; the failure names the file.
[[nodiscard]] Result<std::vector<TokenEntry>> readTokenFile(const std::filesystem::path& file);

}  // namespace stowbench
