#pragma once
// A package file kept in an unnamed temporary file while the page hands it
// to the shell in parts: memory stays flat for any size, and nothing of it
// is left on disk once it is let go, or the program ends.

#include "result.hpp"
#include "unique_fd.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

namespace stowbench {

// A body handed over whole: its file, to be read in place, and its size.
struct SpooledFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

class BodySpool {
public:
    // An empty body in `folder` (the system's temporary folder).
    [[nodiscard]] static Result<BodySpool> create(const std::filesystem::path& folder);

    [[nodiscard]] Result<void> append(std::string_view bytes);
    [[nodiscard]] std::uint64_t size() const { return size_; }
    // The file itself, to be read in place (sent as an upload's package
    // file); the spool is empty afterwards.
    [[nodiscard]] SpooledFile takeFile() && { return {.fd = std::move(fd_), .size = size_}; }

private:
    explicit BodySpool(UniqueFd fd) : fd_(std::move(fd)) {}

    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

}  // namespace stowbench
