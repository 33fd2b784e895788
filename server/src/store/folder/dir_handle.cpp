/*
 * Works on a repository folder through an open descriptor, naming entries relative to it instead
 * of resolving full paths again. walk() opens one child at a time with openChild(), which refuses
 * symbolic links, and the file methods act on single names inside the folder reached. Errors carry
 * two messages, the first with a path relative to the root where there is one and the second with
 * the full path. createFile(), moveFrom() and the removals do not sync the folder; a caller that
 * needs them durable calls sync().
 */
#include "dir_handle.hpp"

#include "storage_error.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace stowbench {
namespace fs = std::filesystem;
namespace {

// O_NOFOLLOW refuses a link as the last component and O_DIRECTORY refuses anything but a folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct CloseDir {
    // closedir() also closes the descriptor that was given to fdopendir().
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

DirHandle::DirHandle(UniqueFd fd, fs::path root, fs::path relative)
    : fd_(std::move(fd)), root_(std::move(root)), relative_(std::move(relative)) {}

DirHandle DirHandle::openRoot(const fs::path& root) {
    // Without O_NOFOLLOW, unlike kFolderFlags: the root itself may be a symbolic link, the folders
    // below it may not.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since building the strings may change errno.
        const int errnum = errno;
        throw StorageError(500, "cannot open the repository folder: " + std::string(std::strerror(errnum)),
                           "cannot open the repository folder " + root.string() + ": " + std::strerror(errnum));
    }
    return DirHandle(UniqueFd(fd), root, ".");
}

std::string DirHandle::relativePath(const std::string& name) const {
    // An empty name stands for the folder itself. Normalising removes the leading "." of the root
    // handle, so "./linux" becomes "linux".
    return (name.empty() ? relative_ : relative_ / name).lexically_normal().generic_string();
}

fs::path DirHandle::fullPath(const std::string& name) const {
    return (name.empty() ? root_ / relative_ : root_ / relative_ / name).lexically_normal();
}

void DirHandle::fail(const std::string& action, const std::string& name, int errnum) const {
    const std::string reason = std::strerror(errnum);
    throw StorageError(500, action + " " + relativePath(name) + ": " + reason,
                       action + " " + fullPath(name).string() + ": " + reason);
}

// Returns nothing only when the folder is missing and create is false; other failures throw, with
// 409 when a link or a file occupies the name.
std::optional<DirHandle> DirHandle::openChild(const std::string& name, bool create) const {
    if (create) {
        if (::mkdirat(fd(), name.c_str(), 0755) == 0) {
            // Syncs the parent, which holds the new entry. If the name exists already, the open
            // below finds out whether it is a folder.
            sync();
        } else if (errno != EEXIST) {
            fail("cannot create folder", name, errno);
        }
    }
    const int child = ::openat(fd(), name.c_str(), kFolderFlags);
    if (child >= 0) return DirHandle(UniqueFd(child), root_, relative_ / name);
    // kind() below makes a system call of its own and may overwrite errno.
    const int errnum = errno;
    if (errnum == ENOENT && !create) return std::nullopt;
    // Linux can answer ENOTDIR instead of ELOOP for a link opened with both O_DIRECTORY and
    // O_NOFOLLOW, so the entry itself is inspected to pick the right message.
    const EntryKind found = kind(name);
    if (found == EntryKind::SymbolicLink || errnum == ELOOP) {
        const std::string message = "folder \"" + relativePath(name) +
                                    "\" is a symbolic link, which the server does not follow inside its repository";
        throw StorageError(409, message, message + " (" + fullPath(name).string() + ")");
    }
    if (errnum == ENOTDIR) {
        const std::string message = "\"" + relativePath(name) + "\" is in the way: it must be a folder, not a file";
        throw StorageError(409, message + ": " + std::strerror(errnum),
                           message + " (" + fullPath(name).string() + "): " + std::strerror(errnum));
    }
    fail("cannot open folder", name, errnum);
}

namespace {

// Only plain names walk down; "." and ".." would walk elsewhere.
void requirePlainName(const fs::path& segment, const DirHandle& parent) {
    const std::string name = segment.string();
    if (name.empty() || name == "." || name == "..") {
        throw StorageError(400, "\"" + name + "\" is no folder name below " + parent.relativePath(),
                           "\"" + name + "\" is no folder name below " + parent.fullPath().string());
    }
}

}  // namespace

std::optional<DirHandle> DirHandle::walk(const fs::path& relative, bool create) const {
    // Starts from a duplicate descriptor, so replacing current closes the duplicate and not this
    // handle's own. An empty relative path returns that duplicate.
    std::optional<DirHandle> current = DirHandle(UniqueFd(::fcntl(fd(), F_DUPFD_CLOEXEC, 0)), root_, relative_);
    if (!*current) fail("cannot open folder", {}, errno);
    for (const fs::path& segment : relative) {
        requirePlainName(segment, *current);
        // Each step opens relative to the folder just opened, so a link at any level is refused
        // there. A trailing '/' yields an empty last segment, which requirePlainName rejects with
        // 400.
        std::optional<DirHandle> next = current->openChild(segment.string(), create);
        if (!next) return std::nullopt;
        current = std::move(next);
    }
    return current;
}

DirHandle DirHandle::folder(const fs::path& relative, bool create) const {
    std::optional<DirHandle> found = walk(relative, create);
    // Here a missing folder is an error; existingFolder() is the variant that reports it as an
    // empty result.
    if (!found) fail("cannot open folder", relative.string(), ENOENT);
    return std::move(*found);
}

std::optional<DirHandle> DirHandle::existingFolder(const fs::path& relative) const { return walk(relative, false); }

EntryKind DirHandle::kind(const std::string& name) const {
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW describes the link itself rather than its target.
    if (::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return EntryKind::Missing;
        fail("cannot inspect", name, errno);
    }
    if (S_ISLNK(info.st_mode)) return EntryKind::SymbolicLink;
    if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
    if (S_ISREG(info.st_mode)) return EntryKind::RegularFile;
    return EntryKind::Other;
}

std::optional<FileId> DirHandle::fileId(const std::string& name) const {
    struct stat info {};
    if (::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::nullopt;
        fail("cannot inspect", name, errno);
    }
    // Device and inode together identify a file; an inode number alone is unique only within one
    // file system.
    return FileId{info.st_dev, info.st_ino};
}

std::optional<FileStamp> DirHandle::fileStamp(const std::string& name) const {
    struct stat info {};
    if (::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::nullopt;
        fail("cannot inspect", name, errno);
    }
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    // The time is cut to whole seconds, so two writes within one second that leave the same size
    // give equal stamps.
    return FileStamp{static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec)};
}

std::vector<std::string> DirHandle::entryNames() const {
    // A fresh open of the folder, so that reading it moves no shared position.
    const int listing = ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) fail("cannot read folder", {}, errno);
    const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(listing));
    // Once fdopendir() succeeds the stream owns the descriptor; only on failure must it be closed
    // by hand.
    if (!dir) {
        const int errnum = errno;
        ::close(listing);
        fail("cannot read folder", {}, errnum);
    }
    std::vector<std::string> names;
    // readdir() returns null both at the end and on an error, and only errno tells them apart. It
    // is cleared before each call because push_back may change it in between.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    if (errno != 0) fail("cannot read folder", {}, errno);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<UniqueFd> DirHandle::openRegularFile(const std::string& name) const {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    UniqueFd file(::openat(fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) {
            throw StorageError(409, relativePath(name) + " is a symbolic link, which is not followed",
                               fullPath(name).string() + " is a symbolic link, which is not followed");
        }
        fail("cannot open", name, errno);
    }
    struct stat info {};
    // Inspects the opened descriptor, not the name, so the answer holds for the file that will be
    // read even if the name is replaced meanwhile.
    if (::fstat(file.get(), &info) != 0) fail("cannot inspect", name, errno);
    if (!S_ISREG(info.st_mode)) {
        throw StorageError(409, relativePath(name) + " is not a regular file",
                           fullPath(name).string() + " is not a regular file");
    }
    return file;
}

// The view passed to consume points into a buffer that the next read overwrites, so consume must
// copy what it keeps. chunkBytes must be above 0: a read of zero bytes returns 0, which counts as
// the end.
void DirHandle::readFileInChunks(const std::string& name, std::size_t chunkBytes,
                                 const std::function<void(std::string_view)>& consume) const {
    const std::optional<UniqueFd> file = openRegularFile(name);
    if (!file) fail("cannot open", name, ENOENT);
    std::string chunk(chunkBytes, '\0');
    while (true) {
        const ssize_t got = ::read(file->get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", name, errno);
        }
        if (got == 0) return;
        consume(std::string_view(chunk).substr(0, static_cast<std::size_t>(got)));
    }
}

std::string DirHandle::readSmallFile(const std::string& name, std::size_t maxBytes) const {
    std::string content;
    readFileInChunks(name, 4096, [&](std::string_view bytes) {
        content.append(bytes);
        // Checked after each chunk, so the content exceeds the limit by at most 4096 bytes before
        // the throw; a file of exactly maxBytes is accepted.
        if (content.size() > maxBytes) {
            const std::string why = " is larger than " + std::to_string(maxBytes) + " bytes";
            throw StorageError(409, relativePath(name) + why, fullPath(name).string() + why);
        }
    });
    return content;
}

UniqueFd DirHandle::createFile(const std::string& name) const {
    // O_EXCL makes the call fail when the name exists, even as a dangling link, so nothing is
    // overwritten.
    const int file = ::openat(fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file < 0) fail("cannot create", name, errno);
    return UniqueFd(file);
}

void DirHandle::writeFileDurably(const std::string& name, std::string_view content) const {
    // Written under a temporary name, then renamed: the file is whole or absent.
    const std::string temp = name + ".tmp";
    // O_TRUNC rather than O_EXCL, so a temporary file left by an interrupted write is reused
    // instead of blocking the next one.
    const UniqueFd file(::openat(fd(), temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file) fail("cannot create", temp, errno);
    while (!content.empty()) {
        const ssize_t written = ::write(file.get(), content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", temp, errno);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    // The content must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file. The rename replaces an existing file, and the folder sync after it makes
    // the new name durable.
    if (::fsync(file.get()) != 0) fail("cannot sync", temp, errno);
    if (::renameat(fd(), temp.c_str(), fd(), name.c_str()) != 0) fail("cannot rename", temp, errno);
    sync();
}

// Returns false when newName is taken, leaving both entries as they were. Both folders must be on
// the same file system, since neither a rename nor a hard link can cross to another.
bool DirHandle::moveFrom(const DirHandle& from, const std::string& name, const std::string& newName) const {
    if (::renameat2(from.fd(), name.c_str(), fd(), newName.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // These two codes mean that the flag or the call is not supported, and lead to the fallback;
    // the others are real failures.
    if (errno != EINVAL && errno != ENOSYS) fail("cannot move into place", newName, errno);
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing name too.
    if (::linkat(from.fd(), name.c_str(), fd(), newName.c_str(), 0) != 0) {
        if (errno == EEXIST) return false;
        fail("cannot move into place", newName, errno);
    }
    ::unlinkat(from.fd(), name.c_str(), 0);
    return true;
}

bool DirHandle::rename(const std::string& name, const std::string& newName) const {
    return moveFrom(*this, name, newName);
}

void DirHandle::removeEntry(const std::string& name) const {
    // A link to a folder is not a Folder here, so the link is unlinked and its target stays
    // untouched.
    if (kind(name) == EntryKind::Folder) {
        if (const std::optional<DirHandle> child = openChild(name, false)) child->removeAllEntries();
        // The folder must be empty by now, which is why its entries went first. ENOENT is accepted
        // because an entry that is already gone needs no removal.
        if (::unlinkat(fd(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) fail("cannot remove", name, errno);
        return;
    }
    if (::unlinkat(fd(), name.c_str(), 0) != 0 && errno != ENOENT) fail("cannot remove", name, errno);
}

void DirHandle::removeAllEntries() const {
    // entryNames() returns a finished list, so removing entries does not disturb a listing in
    // progress.
    for (const std::string& name : entryNames()) removeEntry(name);
}

void DirHandle::sync() const {
    // Syncing a folder covers its entries, not the content of the files in it, which need their
    // own fsync.
    if (::fsync(fd()) != 0) fail("cannot sync folder", {}, errno);
}

}  // namespace stowbench
