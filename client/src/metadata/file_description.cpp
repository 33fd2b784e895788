/*
 * Describes a file from its opening bytes, reading more only when the first look was not enough.
 * describeFile opens the file once, readLeading fills a buffer from offset 0, and describePackage
 * judges the bytes. An empty note ends the search, while a note brings the second look unless the
 * file was already read to its end.
 */
#include "file_description.hpp"

#include "result.hpp"
#include "unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace stowbench {

namespace {

// A first look that holds a usual package's control member or header; a
// package with a larger one gets a second, longer look.
constexpr std::size_t kFirstLookBytes = 64 * 1024;

struct Leading {
    std::string bytes;
    bool wholeFile = false;
};

Result<Leading> readLeading(int fd, std::size_t limit) {
    Leading leading;
    leading.bytes.resize(limit);
    std::size_t filled = 0;
    while (filled < limit) {
        // The explicit offset lets the second look start at the beginning again without a seek;
        // after a short read the loop asks for the rest.
        const ssize_t got = ::pread(fd, leading.bytes.data() + filled, limit - filled, static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Failure{std::string("cannot read the file: ") + std::strerror(errno)};
        if (got == 0) {
            leading.wholeFile = true;
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    leading.bytes.resize(filled);
    return leading;
}

}  // namespace

PackageDescription describeFile(const std::string& path, const std::string& name) {
    // O_NOFOLLOW makes a path whose last part is a symbolic link fail here, and it is then
    // described by name alone.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        PackageDescription byName = describePackage(name, {});
        byName.note = std::string("cannot open the file: ") + std::strerror(errno);
        return byName;
    }
    PackageDescription description;
    for (const std::size_t limit : {kFirstLookBytes, kPackageLeadingBytes}) {
        auto leading = readLeading(fd.get(), limit);
        if (!leading) {
            description = describePackage(name, {});
            description.note = leading.reason();
            break;
        }
        description = describePackage(name, leading->bytes);
        if (description.note.empty() || leading->wholeFile) break;
    }
    return description;
}

}  // namespace stowbench
