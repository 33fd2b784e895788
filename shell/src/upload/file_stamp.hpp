#pragma once
// Size and modification time of a file on disk, for telling whether it
// changed since the user chose it.

#include "chosen_files.hpp"

#include <optional>
#include <string>

namespace stowbench {

[[nodiscard]] std::optional<FileStamp> stampOfPath(const std::string& path);
[[nodiscard]] std::optional<FileStamp> stampOfFd(int fd);

}  // namespace stowbench
