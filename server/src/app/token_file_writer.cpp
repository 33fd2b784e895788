/*
 * Rewrites a file as a locked read, change and replace. changeTokenFile locks the folder, reads
 * the old text through readAll, hands it to the caller's function, and puts the result in a
 * temporary file that is renamed over the old one. The order matters: the lock comes before the
 * read, and the data is flushed before the rename. System calls that fail end in fail, which
 * throws with the text of errno.
 */
#include "token_file_writer.hpp"

#include "unique_fd.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace stowbench {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

std::string readAll(int fd, const std::filesystem::path& file) {
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot read " + file.string());
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

void writeAll(int fd, std::string_view text, const std::filesystem::path& file) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot write " + file.string());
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void changeTokenFile(const std::filesystem::path& file,
                     const std::function<std::string(const std::optional<std::string>&)>& change) {
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) fail("cannot open the folder " + folder.string());
    // The lock is on the folder because the rename puts a new file under the name: a second writer
    // waiting for a lock on the old file would go on with text that has been replaced.
    if (::flock(dir.get(), LOCK_EX) != 0) fail("cannot lock the folder " + folder.string());

    std::optional<std::string> old;
    struct stat owner {};
    const UniqueFd current(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (current) {
        if (::fstat(current.get(), &owner) != 0) fail("cannot read " + file.string());
        if (!S_ISREG(owner.st_mode)) throw std::runtime_error(file.string() + " is not a regular file");
        old = readAll(current.get(), file);
    } else if (errno != ENOENT) {
        fail("cannot open " + file.string());
    } else if (::fstat(dir.get(), &owner) != 0) {
        fail("cannot read the folder " + folder.string());
    }
    // Runs under the lock and before this call makes its temporary file, so a throw from here
    // leaves the old file as it was.
    const std::string text = change(old);

    // The same folder keeps the rename within one file system, which it needs. For tokens.txt this
    // gives ./.tokens.txt.new.
    const std::filesystem::path temporary = folder / ("." + file.filename().string() + ".new");
    ::unlink(temporary.c_str());  // left by a change that was cut off
    const UniqueFd fresh(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fresh) fail("cannot create " + temporary.string());
    try {
        if (::fchmod(fresh.get(), 0600) != 0) fail("cannot set the mode of " + temporary.string());
        // Only root can give a file away; anyone else keeps their own.
        if (::geteuid() == 0 && ::fchown(fresh.get(), owner.st_uid, owner.st_gid) != 0) {
            fail("cannot give " + temporary.string() + " the owner of " + file.string());
        }
        writeAll(fresh.get(), text, temporary);
        // Flushed first: otherwise a crash after the rename could leave the name on a file whose
        // text never reached the disk.
        if (::fsync(fresh.get()) != 0) fail("cannot write " + temporary.string());
        if (::rename(temporary.c_str(), file.c_str()) != 0) fail("cannot replace " + file.string());
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The rename itself must last.
    if (::fsync(dir.get()) != 0) fail("cannot write the folder " + folder.string());
}

}  // namespace stowbench
