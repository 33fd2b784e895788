#pragma once

#include "file_id.hpp"
#include "unique_fd.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stowbench {

enum class EntryKind { Missing, Folder, RegularFile, SymbolicLink, Other };

// What tells whether a file changed without reading it.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;  // since the epoch
};

// A folder of the repository held open by descriptor. Every entry below it
// is reached relative to that descriptor and never through a symbolic link,
// so a link placed inside the repository cannot lead a read or a write
// outside it. Failures throw StorageError naming paths relative to the root.
class DirHandle {
public:
    // The root itself; the administrator's path to it may pass through links.
    [[nodiscard]] static DirHandle openRoot(const std::filesystem::path& root);

    // The folder `relative` below this one, opened segment by segment; with
    // `create`, missing folders are made, each durably in its parent. A
    // segment that is a link or no folder is refused with 409, naming it.
    [[nodiscard]] DirHandle folder(const std::filesystem::path& relative, bool create) const;
    // As folder() without creating; nothing when a segment is missing.
    [[nodiscard]] std::optional<DirHandle> existingFolder(const std::filesystem::path& relative) const;

    [[nodiscard]] EntryKind kind(const std::string& name) const;
    [[nodiscard]] std::optional<FileId> fileId(const std::string& name) const;
    // Size and modification time of a regular file; nothing for anything else.
    [[nodiscard]] std::optional<FileStamp> fileStamp(const std::string& name) const;
    // Names of the entries, sorted, so that reports come out in a stable order.
    [[nodiscard]] std::vector<std::string> entryNames() const;

    // Opens a regular file for reading; nothing when there is no such entry.
    // A link, a FIFO or a device is refused (409), never opened through.
    [[nodiscard]] std::optional<UniqueFd> openRegularFile(const std::string& name) const;
    // Reads a regular file in chunks of at most `chunkBytes`. A link, a FIFO
    // or a device is refused, never read: it could lead elsewhere or block.
    void readFileInChunks(const std::string& name, std::size_t chunkBytes,
                          const std::function<void(std::string_view)>& consume) const;
    // Reads a whole small regular file; refuses one larger than `maxBytes`.
    [[nodiscard]] std::string readSmallFile(const std::string& name, std::size_t maxBytes) const;
    // Creates a new file for writing; fails when the name exists.
    [[nodiscard]] UniqueFd createFile(const std::string& name) const;
    // Writes a small file in one go, durably, replacing one of the same name.
    void writeFileDurably(const std::string& name, std::string_view content) const;
    // Moves `name` of `from` here as `newName` unless that exists (false).
    [[nodiscard]] bool moveFrom(const DirHandle& from, const std::string& name, const std::string& newName) const;
    // Renames an entry of this folder, replacing nothing; false if `newName` exists.
    [[nodiscard]] bool rename(const std::string& name, const std::string& newName) const;
    // Removes an entry: a folder with all it holds, a link itself (never its target).
    void removeEntry(const std::string& name) const;
    void removeAllEntries() const;
    // Makes the entries of this folder durable.
    void sync() const;

    // Paths for messages: relative to the root ("." for the root), and full.
    [[nodiscard]] std::string relativePath(const std::string& name = {}) const;
    [[nodiscard]] std::filesystem::path fullPath(const std::string& name = {}) const;
    [[nodiscard]] int fd() const { return fd_.get(); }
    explicit operator bool() const { return static_cast<bool>(fd_); }

    // Throws StorageError (500) for `errnum` on `name`, naming it both ways.
    [[noreturn]] void fail(const std::string& action, const std::string& name, int errnum) const;

private:
    DirHandle(UniqueFd fd, std::filesystem::path root, std::filesystem::path relative);
    [[nodiscard]] std::optional<DirHandle> openChild(const std::string& name, bool create) const;
    [[nodiscard]] std::optional<DirHandle> walk(const std::filesystem::path& relative, bool create) const;

    UniqueFd fd_;
    std::filesystem::path root_;
    std::filesystem::path relative_;
};

}  // namespace stowbench
