#pragma once

#include "dir_handle.hpp"
#include "file_store.hpp"

#include <filesystem>

namespace stowbench {

// Package files in folders below the repository root, the default store.
// Uploads in progress are temporary files in <root>/.stowbench/incoming/,
// moved into their version folder without ever replacing a file. Every
// folder below the root is opened by descriptor without following links,
// so a symbolic link inside the repository never leads a read or a write
// outside it.
class FolderStore : public FileStore {
public:
    // `root` must exist and be absolute. Refuses to start when
    // .stowbench/incoming is a symbolic link; removes leftovers of
    // interrupted uploads.
    explicit FolderStore(const std::filesystem::path& root);

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }

    [[nodiscard]] std::unique_ptr<StagedUpload> stage() override;
    void place(const PackageRecord& record, StagedUpload& package, std::string_view checksumText) override;
    void unplace(const PackageRecord& record) noexcept override;
    [[nodiscard]] ScanResult scan(const std::vector<PackageRecord>& indexed) override;
    [[nodiscard]] bool packageExists(const PackageRecord& record) override;

private:
    std::filesystem::path root_;
    DirHandle rootDir_;
    DirHandle incoming_;
};

}  // namespace stowbench
