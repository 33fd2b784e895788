/*
 * Takes size and modification time by path or open descriptor, through one conversion, so stamps
 * from either compare equal for an untouched file.
 */
#include "file_stamp.hpp"

#include <sys/stat.h>

namespace stowbench {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::optional<FileStamp> fromStat(const struct stat& info) {
    // A folder, device or pipe gets no stamp, like a failed stat.
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    // 2 s and 5 ns give 2000000005.
    return FileStamp{
        .size = static_cast<std::uint64_t>(info.st_size),
        .modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNsPerSecond + info.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileStamp> stampOfPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return fromStat(info);
}

std::optional<FileStamp> stampOfFd(const int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return fromStat(info);
}

}  // namespace stowbench
