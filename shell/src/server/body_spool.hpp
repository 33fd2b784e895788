#pragma once
// A request body kept in an unnamed temporary file while the page hands it
// to the shell in parts: memory stays flat for any size, and nothing of it
// is left on disk once it is let go, or the program ends.

#include "result.hpp"
#include "unique_fd.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

namespace stowbench {

class BodySpool {
public:
    // An empty body in `folder` (the system's temporary folder).
    [[nodiscard]] static Result<BodySpool> create(const std::filesystem::path& folder);

    [[nodiscard]] Result<void> append(std::string_view bytes);
    // Back to the first byte, to be read whole: the descriptor to read.
    [[nodiscard]] Result<int> rewind() const;
    [[nodiscard]] std::uint64_t size() const { return size_; }

private:
    explicit BodySpool(UniqueFd fd) : fd_(std::move(fd)) {}

    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

}  // namespace stowbench
