/*
 * Keeps the parsed token file in memory and answers which token a secret belongs to. find hashes
 * the secret, takes mutex_, lets refreshIfChanged compare the file's stamp with the one last read,
 * and then searches the entries. If the stamp differs, the file is read and parsed anew. When that
 * fails, fault_ is set and stamp_ and entries_ are emptied, so lookups give Unavailable until a
 * later read succeeds.
 */
#include "token_registry.hpp"

#include "token_secret.hpp"
#include "unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace stowbench {
namespace {

// Far more than any number of tokens a person manages.
constexpr off_t kMaxFileBytes = 1 << 20;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

Result<std::string> readWhole(const std::filesystem::path& file, struct stat& info) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return Failure{"cannot open " + file.string() + ": " + std::strerror(errno)};
    // Asked of the open descriptor, so size and stamp belong to the file being read even if
    // another is renamed over the path meanwhile.
    if (::fstat(fd.get(), &info) != 0) return Failure{"cannot read " + file.string() + ": " + std::strerror(errno)};
    if (!S_ISREG(info.st_mode)) return Failure{file.string() + " is not a regular file"};
    if (info.st_size > kMaxFileBytes) return Failure{file.string() + " is larger than a token file can be (1 MiB)"};
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failure{"cannot read " + file.string() + ": " + std::strerror(errno)};
        // The file got shorter after fstat; the resize below drops the part that was not filled.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

}  // namespace

bool TokenRegistry::Stamp::operator==(const Stamp& other) const {
    return device == other.device && inode == other.inode && size == other.size && sameTime(modified, other.modified) &&
           sameTime(changed, other.changed);
}

Result<std::vector<TokenEntry>> readTokenFile(const std::filesystem::path& file) {
    struct stat info {};
    const auto text = readWhole(file, info);
    if (!text) return Failure{text.reason()};
    auto entries = parseTokenFile(*text);
    if (!entries) return Failure{file.string() + ", " + entries.reason()};
    return entries;
}

TokenRegistry::TokenRegistry(std::filesystem::path file) : file_(std::move(file)) {
    Stamp stamp;
    auto entries = read(stamp);
    // Without one good read there is no registry; later faults are kept in fault_ instead.
    if (!entries) throw std::runtime_error(entries.reason());
    entries_ = std::move(*entries);
    stamp_ = stamp;
}

Result<std::vector<TokenEntry>> TokenRegistry::read(Stamp& stamp) const {
    struct stat info {};
    const auto text = readWhole(file_, info);
    if (!text) return Failure{text.reason()};
    // These values were taken before the text was read, so an edit made during the read can still
    // show as a change at the next lookup.
    stamp = Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    auto entries = parseTokenFile(*text);
    if (!entries) return Failure{file_.string() + ", " + entries.reason()};
    return entries;
}

// Needs mutex_ held, as it replaces entries_, stamp_ and fault_.
void TokenRegistry::refreshIfChanged() {
    struct stat info {};
    // A failed stat falls through to read, which gives the reason. So does an empty stamp_: during
    // a fault each lookup tries the file again.
    if (::stat(file_.c_str(), &info) == 0 && stamp_ &&
        Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim} == *stamp_) {
        return;
    }
    Stamp stamp;
    auto entries = read(stamp);
    if (!entries) {
        // Refuse every token rather than keep ones that may have been revoked.
        if (fault_ != entries.reason()) {
            std::cerr << "stowbench-server: no token is accepted until the token file is fixed: " << entries.reason()
                      << '\n';
        }
        fault_ = entries.reason();
        stamp_.reset();
        entries_.clear();
        return;
    }
    if (fault_ || stamp_)
        std::cerr << "stowbench-server: read the token file again: " << entries->size() << " tokens\n";
    fault_.reset();
    entries_ = std::move(*entries);
    stamp_ = stamp;
}

TokenRegistry::Lookup TokenRegistry::find(std::string_view secret) {
    // Hashed before the lock is taken, so that other threads do not wait for it.
    const std::string digest = secretDigest(secret);
    const std::lock_guard lock(mutex_);
    refreshIfChanged();
    if (fault_) return {Lookup::Kind::Unavailable, {}, {}};
    Lookup found;
    // Every entry is compared, so the time taken says nothing of which matched.
    for (const TokenEntry& entry : entries_) {
        // Name and scopes are copied, so the result stays good after a later reload replaces the
        // entries.
        if (sameDigest(entry.digest, digest)) found = {Lookup::Kind::Known, entry.name, entry.scopes};
    }
    return found;
}

}  // namespace stowbench
