#pragma once

#include "dir_handle.hpp"
#include "file_store.hpp"
#include "placement_intent.hpp"

#include <filesystem>

namespace stowbench {

// Package files in folders below the repository root, the default store.
// Uploads in progress are temporary files in <root>/.stowbench/incoming/,
// moved into their version folder without ever replacing a file; each move
// is announced first by a placement intent in <root>/.stowbench/placing/,
// so that a crash before the index commits is undone at the next start. Every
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
    void confirm(const PackageRecord& record) noexcept override;
    void recoverInterruptedPlacements(const std::function<bool(const PackageRecord&)>& isIndexed) override;
    [[nodiscard]] ScanResult scan(const std::vector<PackageRecord>& indexed) override;
    [[nodiscard]] Result<bool> packageExists(const PackageRecord& record) override;
    [[nodiscard]] std::unique_ptr<StoredFile> open(const PackageRecord& record, const std::string& name) override;
    // A removal writes the same note as a placement, under a name of its
    // own, so the next start settles both alike.
    void prepareRemoval(const PackageRecord& record) override;
    void completeRemoval(const PackageRecord& record) noexcept override;
    void abandonRemoval(const PackageRecord& record) noexcept override;

private:
    [[nodiscard]] Result<PlacementIntent> readIntent(const std::string& name) const;
    void takeBack(const PlacementIntent& intent) const;

    std::filesystem::path root_;
    DirHandle rootDir_;
    DirHandle incoming_;
    DirHandle placing_;
};

}  // namespace stowbench
