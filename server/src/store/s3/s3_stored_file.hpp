#pragma once

#include "s3_client.hpp"
#include "stored_file.hpp"

#include <string>

namespace stowbench {

// An object of the store read in ranges of a few MiB, one range held at a
// time: a download of any size takes the same memory.
class S3StoredFile : public StoredFile {
public:
    S3StoredFile(S3Client& client, std::string key, std::uint64_t size);

    [[nodiscard]] std::uint64_t size() const override { return size_; }
    [[nodiscard]] std::size_t readAt(std::uint64_t offset, char* data, std::size_t size) override;

private:
    S3Client& client_;
    std::string key_;
    std::uint64_t size_;
    std::string window_;
    std::uint64_t windowStart_ = 0;
};

}  // namespace stowbench
