#include "folder_store.hpp"

#include "buffered_file_writer.hpp"
#include "folder_scan.hpp"
#include "folder_stored_file.hpp"
#include "placement_intent.hpp"
#include "random_name.hpp"
#include "service_error.hpp"
#include "sha256.hpp"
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
        writer_.reset();
        try {
            incoming_.removeEntry(name_);
        } catch (const StorageError& e) {
            std::cerr << "stowbench-server: " << e.logText() << '\n';
        }
    }
    void write(std::string_view bytes) override { writer_->write(bytes); }
    void finish() override {
        writer_->flushAndSync();
        writer_.reset();
    }
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    const DirHandle& incoming_;
    std::string name_;
    std::unique_ptr<BufferedFileWriter> writer_;
};

constexpr std::size_t kMaxIntentBytes = 64 << 10;
constexpr std::string_view kIntentSuffix = ".intent";

// One name per record, so the record's claim in the index also keeps two
// uploads from writing the same intent.
std::string intentName(const PackageRecord& record) {
    Sha256 hash;
    hash.update(storedPath(record));
    return hash.finishHex() + std::string(kIntentSuffix);
}

// Apart from a placement's, so that a delete and a later upload of the same
// record never share a note.
std::string removalIntentName(const PackageRecord& record) { return "remove-" + intentName(record); }

void logStorageError(const StorageError& e) { std::cerr << "stowbench-server: " << e.logText() << '\n'; }

}  // namespace

FolderStore::FolderStore(const fs::path& root)
    : root_(root),
      rootDir_(DirHandle::openRoot(root)),
      incoming_(rootDir_.folder(fs::path(".stowbench") / "incoming", true)),
      placing_(rootDir_.folder(fs::path(".stowbench") / "placing", true)) {
    // Whatever is here belongs to uploads that a crash or kill interrupted.
    incoming_.removeAllEntries();
}

std::unique_ptr<StagedUpload> FolderStore::stage() { return std::make_unique<StagedFile>(incoming_); }

void FolderStore::place(const PackageRecord& record, StagedUpload& package, std::string_view checksumText) {
    auto& staged = dynamic_cast<StagedFile&>(package);
    const std::string tempChecksum = randomHexName() + ".checksum";
    {
        BufferedFileWriter writer(incoming_.createFile(tempChecksum), incoming_.relativePath(tempChecksum));
        writer.write(checksumText);
        writer.flushAndSync();
    }
    const std::string intent = intentName(record);
    std::optional<DirHandle> folder;
    bool packagePlaced = false;
    try {
        // Written down before the first move: from here a crash leaves
        // enough behind to take the files back at the next start.
        const std::optional<FileId> packageId = incoming_.fileId(staged.name());
        const std::optional<FileId> checksumId = incoming_.fileId(tempChecksum);
        if (!packageId || !checksumId) incoming_.fail("cannot find", packageId ? tempChecksum : staged.name(), ENOENT);
        placing_.writeFileDurably(intent, formatPlacementIntent({record, *packageId, *checksumId}));
        folder = rootDir_.folder(versionFolder(record), true);
        if (!folder->moveFrom(incoming_, staged.name(), record.filename)) {
            throw ServiceError(409, "a file already exists at " + folder->relativePath(record.filename) +
                                        " (not indexed; run a sync to index it)");
        }
        packagePlaced = true;
        if (!folder->moveFrom(incoming_, tempChecksum, record.checksumFilename)) {
            throw ServiceError(409, "a file already exists at " + folder->relativePath(record.checksumFilename));
        }
        folder->sync();
    } catch (...) {
        try {
            incoming_.removeEntry(tempChecksum);
            if (packagePlaced) folder->removeEntry(record.filename);
            placing_.removeEntry(intent);
        } catch (const StorageError& e) {
            logStorageError(e);
        }
        throw;
    }
}

void FolderStore::unplace(const PackageRecord& record) noexcept {
    try {
        if (const std::optional<DirHandle> folder = rootDir_.existingFolder(versionFolder(record))) {
            folder->removeEntry(record.checksumFilename);
            folder->removeEntry(record.filename);
            folder->sync();
        }
        placing_.removeEntry(intentName(record));
    } catch (const StorageError& e) {
        logStorageError(e);
    }
}

void FolderStore::confirm(const PackageRecord& record) noexcept {
    // Left behind, the intent is settled at the next start as kept.
    try {
        placing_.removeEntry(intentName(record));
    } catch (const StorageError& e) {
        logStorageError(e);
    }
}

void FolderStore::takeBack(const PlacementIntent& intent) const {
    const std::optional<DirHandle> folder = rootDir_.existingFolder(versionFolder(intent.record));
    if (!folder) return;
    // Only the files this upload moved there: by name and by identity.
    const std::pair<const std::string&, FileId> moved[] = {{intent.record.filename, intent.packageFile},
                                                           {intent.record.checksumFilename, intent.checksumFile}};
    for (const auto& [file, id] : moved) {
        if (folder->fileId(file) == id) folder->removeEntry(file);
    }
    folder->sync();
}

Result<PlacementIntent> FolderStore::readIntent(const std::string& name) const {
    // A link, a FIFO or a huge file here is no intent of ours; refusing to
    // start on it would refuse every start after.
    try {
        return parsePlacementIntent(placing_.readSmallFile(name, kMaxIntentBytes));
    } catch (const StorageError& e) {
        return Failure{e.logText()};
    }
}

void FolderStore::recoverInterruptedPlacements(const std::function<bool(const PackageRecord&)>& isIndexed) {
    for (const std::string& name : placing_.entryNames()) {
        // An intent is written under a temporary name first: one that never
        // got its own name was never acted on.
        if (!name.ends_with(kIntentSuffix)) {
            placing_.removeEntry(name);
            continue;
        }
        const Result<PlacementIntent> intent = readIntent(name);
        if (!intent) {
            std::cerr << "stowbench-server: ignored the unreadable " << placing_.fullPath(name).string() << " ("
                      << intent.reason() << "); a sync reports any files it left incomplete\n";
        } else if (!isIndexed(intent->record)) {
            try {
                takeBack(*intent);
                std::cerr << (name.starts_with("remove-")
                                  ? "stowbench-server: finished removing the files of a deleted record: "
                                  : "stowbench-server: took back the files of an upload interrupted before it was "
                                    "indexed: ")
                          << storedPath(intent->record) << '\n';
            } catch (const std::exception& e) {
                // The intent goes all the same: a start that failed on it
                // would fail on every start after.
                std::cerr << "stowbench-server: cannot take back the files of the interrupted upload "
                          << storedPath(intent->record) << " (" << e.what()
                          << "); a sync reports any files it left incomplete\n";
            }
        }
        placing_.removeEntry(name);
    }
    placing_.sync();
}

ScanResult FolderStore::scan(const std::vector<PackageRecord>& indexed) { return scanRepository(rootDir_, indexed); }

Result<bool> FolderStore::packageExists(const PackageRecord& record) {
    try {
        const std::optional<DirHandle> folder = rootDir_.existingFolder(versionFolder(record));
        return folder && folder->kind(record.filename) != EntryKind::Missing;
    } catch (const StorageError& e) {
        // An I/O error, too many open files, a link where a folder was: the
        // file may well be there still.
        return Failure{e.what()};
    }
}

std::unique_ptr<StoredFile> FolderStore::open(const PackageRecord& record, const std::string& name) {
    const std::optional<DirHandle> folder = rootDir_.existingFolder(versionFolder(record));
    if (!folder) return nullptr;
    std::optional<UniqueFd> file = folder->openRegularFile(name);
    if (!file) return nullptr;
    return std::make_unique<FolderStoredFile>(std::move(*file), folder->relativePath(name));
}

void FolderStore::prepareRemoval(const PackageRecord& record) {
    // Files already gone by hand take nothing to remove: the record goes all the same.
    const std::optional<DirHandle> folder = rootDir_.existingFolder(versionFolder(record));
    // By identity: should the files be replaced after this, the new ones stay.
    const std::optional<FileId> packageId = folder ? folder->fileId(record.filename) : std::nullopt;
    const std::optional<FileId> checksumId = folder ? folder->fileId(record.checksumFilename) : std::nullopt;
    placing_.writeFileDurably(removalIntentName(record), formatPlacementIntent({record, packageId.value_or(FileId{}),
                                                                                checksumId.value_or(FileId{})}));
}

void FolderStore::completeRemoval(const PackageRecord& record) noexcept {
    const std::string name = removalIntentName(record);
    try {
        const Result<PlacementIntent> intent = readIntent(name);
        if (!intent) {
            std::cerr << "stowbench-server: cannot read " << placing_.relativePath(name) << " (" << intent.reason()
                      << "); the files of " << storedPath(record) << " stay\n";
        } else {
            takeBack(*intent);
        }
        placing_.removeEntry(name);
    } catch (const StorageError& e) {
        // The note stays when the files might: the next start removes them.
        logStorageError(e);
    }
}

void FolderStore::abandonRemoval(const PackageRecord& record) noexcept {
    try {
        placing_.removeEntry(removalIntentName(record));
    } catch (const StorageError& e) {
        logStorageError(e);
    }
}

}  // namespace stowbench
