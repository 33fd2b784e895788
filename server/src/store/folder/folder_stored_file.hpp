#pragma once

#include "stored_file.hpp"
#include "unique_fd.hpp"

#include <string>

namespace stowbench {

// A package or checksum file of the folder store, held open: a transport
// sends it with sendfile, and a file replaced or removed meanwhile goes on
// reading as it was when opened.
class FolderStoredFile : public StoredFile {
public:
    // `relativePath` names the file in messages. Throws StorageError when
    // the open file cannot be inspected.
    FolderStoredFile(UniqueFd file, std::string relativePath);

    [[nodiscard]] std::uint64_t size() const override { return size_; }
    [[nodiscard]] int descriptor() const override { return file_.get(); }
    [[nodiscard]] std::size_t readAt(std::uint64_t offset, char* data, std::size_t size) override;

private:
    UniqueFd file_;
    std::string relativePath_;
    std::uint64_t size_ = 0;
};

}  // namespace stowbench
