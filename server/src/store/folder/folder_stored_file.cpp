/*
 * Serves a file that is already open: the constructor takes its size once with fstat, and readAt()
 * reads at explicit offsets with pread, so the descriptor's own position is neither used nor
 * moved. Failed system calls become a StorageError with status 500.
 */
#include "folder_stored_file.hpp"

#include "storage_error.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace stowbench {
namespace {

[[noreturn]] void fail(const std::string& action, const std::string& path, int errnum) {
    const std::string message = action + " " + path + ": " + std::strerror(errnum);
    throw StorageError(500, message, message);
}

}  // namespace

FolderStoredFile::FolderStoredFile(UniqueFd file, std::string relativePath)
    : file_(std::move(file)), relativePath_(std::move(relativePath)) {
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0) fail("cannot inspect", relativePath_, errno);
    size_ = static_cast<std::uint64_t>(info.st_size);
}

std::size_t FolderStoredFile::readAt(std::uint64_t offset, char* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(file_.get(), data + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", relativePath_, errno);
        }
        // End of file: the caller gets fewer bytes than it asked for, and 0 when `offset` is at or
        // past the end.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace stowbench
