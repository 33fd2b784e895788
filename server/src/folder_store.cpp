#include "folder_store.hpp"

#include "file_util.hpp"
#include "service_error.hpp"

#include <fcntl.h>

#include <system_error>

namespace stowbench {
namespace fs = std::filesystem;
namespace {

// A temporary file in the incoming folder, removed unless it was moved away.
class StagedFile : public StagedUpload {
public:
    explicit StagedFile(const fs::path& incoming)
        : path_(incoming / (randomHexName() + ".part")),
          writer_(std::make_unique<BufferedFileWriter>(openOrThrow(path_, O_WRONLY | O_CREAT | O_EXCL, 0644), path_)) {}
    ~StagedFile() override {
        writer_.reset();
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    void write(std::string_view bytes) override { writer_->write(bytes); }
    void finish() override {
        writer_->flushAndSync();
        writer_.reset();
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
    std::unique_ptr<BufferedFileWriter> writer_;
};

}  // namespace

FolderStore::FolderStore(const fs::path& root) : root_(root), incoming_(root / ".stowbench" / "incoming") {
    fs::create_directories(incoming_);
    // Whatever is here belongs to uploads that a crash or kill interrupted.
    for (const fs::directory_entry& entry : fs::directory_iterator(incoming_)) fs::remove_all(entry.path());
}

std::unique_ptr<StagedUpload> FolderStore::stage() { return std::make_unique<StagedFile>(incoming_); }

void FolderStore::place(const PackageRecord& record, StagedUpload& package, std::string_view checksumText) {
    auto& staged = dynamic_cast<StagedFile&>(package);
    const fs::path folder = versionFolder(record);
    const fs::path target = root_ / folder / record.filename;
    const fs::path checksumTarget = root_ / folder / record.checksumFilename;
    const fs::path tempChecksum = incoming_ / (randomHexName() + ".checksum");
    {
        BufferedFileWriter writer(openOrThrow(tempChecksum, O_WRONLY | O_CREAT | O_EXCL, 0644), tempChecksum);
        writer.write(checksumText);
        writer.flushAndSync();
    }
    bool packagePlaced = false;
    try {
        createDirectoriesDurably(root_, folder);
        if (!renameNoReplace(staged.path(), target)) {
            throw ServiceError(409, "a file already exists at " + (folder / record.filename).generic_string() +
                                        " (not indexed; run a sync to index it)");
        }
        packagePlaced = true;
        if (!renameNoReplace(tempChecksum, checksumTarget)) {
            throw ServiceError(409, "a file already exists at " + (folder / record.checksumFilename).generic_string());
        }
        fsyncDirectory(root_ / folder);
    } catch (...) {
        std::error_code ignored;
        fs::remove(tempChecksum, ignored);
        if (packagePlaced) fs::remove(target, ignored);
        throw;
    }
}

void FolderStore::unplace(const PackageRecord& record) noexcept {
    const fs::path folder = root_ / versionFolder(record);
    std::error_code ignored;
    fs::remove(folder / record.checksumFilename, ignored);
    fs::remove(folder / record.filename, ignored);
}

ScanResult FolderStore::scan(const std::vector<PackageRecord>&) { return scanRepository(root_); }

bool FolderStore::packageExists(const PackageRecord& record) {
    std::error_code error;
    return fs::exists(fs::symlink_status(root_ / versionFolder(record) / record.filename, error));
}

}  // namespace stowbench
