#pragma once

#include "file_store.hpp"

#include <filesystem>

namespace stowbench {

// Package files in folders below the repository root, the default store.
// Uploads in progress are temporary files in <root>/.stowbench/incoming/,
// moved into their version folder without ever replacing a file.
class FolderStore : public FileStore {
public:
    // `root` must exist and be absolute. Removes leftovers of interrupted
    // uploads.
    explicit FolderStore(const std::filesystem::path& root);

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }

    [[nodiscard]] std::unique_ptr<StagedUpload> stage() override;
    void place(const PackageRecord& record, StagedUpload& package, std::string_view checksumText) override;
    void unplace(const PackageRecord& record) noexcept override;
    [[nodiscard]] ScanResult scan(const std::vector<PackageRecord>& indexed) override;
    [[nodiscard]] bool packageExists(const PackageRecord& record) override;

private:
    std::filesystem::path root_;
    std::filesystem::path incoming_;
};

}  // namespace stowbench
