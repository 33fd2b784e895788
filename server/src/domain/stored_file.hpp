#pragma once

#include <cstddef>
#include <cstdint>

namespace stowbench {

// One stored file opened for reading, as it is at the moment it was opened.
class StoredFile {
public:
    virtual ~StoredFile() = default;
    [[nodiscard]] virtual std::uint64_t size() const = 0;
    // A descriptor of the open file that a transport may send from directly,
    // or -1 when the bytes come only through readAt().
    [[nodiscard]] virtual int descriptor() const { return -1; }
    // Up to `size` bytes from `offset` on; fewer only at the end of the file.
    // Throws StorageError or EngineUnavailable when the bytes cannot be had.
    [[nodiscard]] virtual std::size_t readAt(std::uint64_t offset, char* data, std::size_t size) = 0;
};

}  // namespace stowbench
