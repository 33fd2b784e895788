/*
 * Keeps package files in version folders on disk, with each upload staged in an incoming folder
 * first. The caller gets a temporary file from stage, writes and finishes it, then hands it to
 * place, which moves the package and then its checksum file into the version folder. A storage
 * error while cleaning up is logged rather than thrown, so a failed placement still reports its
 * first cause.
 */
#include "folder_store.hpp"

#include "file_util.hpp"
#include "service_error.hpp"
#include "storage_error.hpp"

#include <iostream>

namespace stowbench {
namespace fs = std::filesystem;
namespace {

// A temporary file in the incoming folder, removed unless it was moved away.
class StagedFile : public StagedUpload {
public:
    explicit StagedFile(const DirHandle& incoming)
        : incoming_(incoming),
          name_(randomHexName() + ".part"),
          writer_(std::make_unique<BufferedFileWriter>(incoming.createFile(name_), incoming.relativePath(name_))) {}
    ~StagedFile() override {
        // Closes the file before its name is removed. This also runs after a successful place,
        // when the name may already be gone.
        writer_.reset();
        try {
            incoming_.removeEntry(name_);
        } catch (const StorageError& e) {
            std::cerr << "stowbench-server: " << e.logText() << '\n';
        }
    }
    void write(std::string_view bytes) override { writer_->write(bytes); }
    // Closes the writer as well, so write must not be called after this: writer_ is null from then
    // on.
    void finish() override {
        writer_->flushAndSync();
        writer_.reset();
    }
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    // The order matters: members are initialised as declared, and writer_ is built from name_. As
    // a reference, incoming_ requires the store to outlive its staged files.
    const DirHandle& incoming_;
    std::string name_;
    std::unique_ptr<BufferedFileWriter> writer_;
};

}  // namespace

FolderStore::FolderStore(const fs::path& root)
    : root_(root),
      rootDir_(DirHandle::openRoot(root)),
      incoming_(rootDir_.folder(fs::path(".stowbench") / "incoming", true)) {
    // Whatever is here belongs to uploads that a crash or kill interrupted.
    incoming_.removeAllEntries();
}

std::unique_ptr<StagedUpload> FolderStore::stage() { return std::make_unique<StagedFile>(incoming_); }

void FolderStore::place(const PackageRecord& record, StagedUpload& package, std::string_view checksumText) {
    // Accepts only what stage returned; another kind of StagedUpload makes the cast throw
    // std::bad_cast.
    auto& staged = dynamic_cast<StagedFile&>(package);
    const std::string tempChecksum = randomHexName() + ".checksum";
    {
        BufferedFileWriter writer(incoming_.createFile(tempChecksum), incoming_.relativePath(tempChecksum));
        writer.write(checksumText);
        writer.flushAndSync();
    }
    // Declared outside the try so that the handler can see how far the placement got.
    std::optional<DirHandle> folder;
    bool packagePlaced = false;
    try {
        folder = rootDir_.folder(versionFolder(record), true);
        if (!folder->moveFrom(incoming_, staged.name(), record.filename)) {
            throw ServiceError(409, "a file already exists at " + folder->relativePath(record.filename) +
                                        " (not indexed; run a sync to index it)");
        }
        // Set only after the move succeeded, so the handler never deletes a package file that was
        // there before.
        packagePlaced = true;
        if (!folder->moveFrom(incoming_, tempChecksum, record.checksumFilename)) {
            throw ServiceError(409, "a file already exists at " + folder->relativePath(record.checksumFilename));
        }
        folder->sync();
    } catch (...) {
        try {
            incoming_.removeEntry(tempChecksum);
            if (packagePlaced) folder->removeEntry(record.filename);
        } catch (const StorageError& e) {
            std::cerr << "stowbench-server: " << e.logText() << '\n';
        }
        throw;
    }
}

void FolderStore::unplace(const PackageRecord& record) noexcept {
    try {
        if (const std::optional<DirHandle> folder = rootDir_.existingFolder(versionFolder(record))) {
            // The checksum file goes first: if removing the package then fails, what stays behind
            // is an unpaired file by classifyInVersionFolder's rule, not a package.
            folder->removeEntry(record.checksumFilename);
            folder->removeEntry(record.filename);
        }
    } catch (const StorageError& e) {
        std::cerr << "stowbench-server: " << e.logText() << '\n';
    }
}

ScanResult FolderStore::scan(const std::vector<PackageRecord>&) { return scanRepository(rootDir_); }

bool FolderStore::packageExists(const PackageRecord& record) {
    try {
        const std::optional<DirHandle> folder = rootDir_.existingFolder(versionFolder(record));
        // An entry of any kind under that name counts, not just a regular file.
        return folder && folder->kind(record.filename) != EntryKind::Missing;
    } catch (const StorageError&) {
        return false;  // a link or a file where its folder was: out of reach
    }
}

}  // namespace stowbench
