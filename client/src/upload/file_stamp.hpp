#pragma once
// Size and modification time of a file on disk, for telling whether it
// changed since the user chose it.

#include <cstdint>
#include <optional>
#include <string>

namespace stowbench {

struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

[[nodiscard]] std::optional<FileStamp> stampOfPath(const std::string& path);
[[nodiscard]] std::optional<FileStamp> stampOfFd(int fd);

}  // namespace stowbench
