/*
 * Keeps a request body in a file that has no name in the folder, so the open descriptor alone
 * keeps it alive. Creation hands the descriptor to the spool, and each append adds to the end and
 * counts the bytes.
 */
#include "body_spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace stowbench {

Result<BodySpool> BodySpool::create(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string pattern = (folder / "stowbench-body-XXXXXX").string();
        // Replaces the X's in place, which is why the pattern is a mutable string.
        fd = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!fd) {
            return Failure{"cannot make a temporary file in " + folder.string() +
                           " for the request body: " + std::strerror(errno)};
        }
        ::unlink(pattern.c_str());
    }
    return BodySpool(std::move(fd));
}

Result<void> BodySpool::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            return Failure{"cannot keep the request body in a temporary file after " + std::to_string(size_) +
                           " bytes: " + std::strerror(errno)};
        }
        // A write may take fewer bytes than offered, so the loop goes on with the rest. The size
        // counts what reached the file, even when a later write fails.
        bytes.remove_prefix(static_cast<std::size_t>(written));
        size_ += static_cast<std::uint64_t>(written);
    }
    return {};
}

}  // namespace stowbench
