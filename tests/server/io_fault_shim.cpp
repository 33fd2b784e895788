// Test-only, never part of the server: preloaded into it (LD_PRELOAD) to make
// looking up or opening chosen names fail as a failing disk would, so that a
// test can show what the server does with a file it cannot read.
//
//   STOWBENCH_IO_FAULT_NAMES  the names that fail (last path component),
//                             separated by "/"
//   STOWBENCH_IO_FAULT_ERRNO  EIO (the default), EMFILE or EACCES; EMFILE
//                             fails only opens, as the kernel's does
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string_view>

namespace {

int faultErrno() {
    const char* name = std::getenv("STOWBENCH_IO_FAULT_ERRNO");
    const std::string_view chosen = name ? name : "EIO";
    if (chosen == "EMFILE") return EMFILE;
    if (chosen == "EACCES") return EACCES;
    return EIO;
}

// The error for `path`, or 0 when it is not one of the chosen names.
int faultFor(const char* path) {
    static const char* const names = std::getenv("STOWBENCH_IO_FAULT_NAMES");
    static const int errnum = faultErrno();
    if (!names || !path) return 0;
    std::string_view last(path);
    if (const std::size_t slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
    std::string_view list(names);
    while (!list.empty()) {
        const std::size_t end = list.find('/');
        if (list.substr(0, end) == last) return errnum;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return 0;
}

template <typename Function>
Function* next(const char* symbol) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (const int errnum = faultFor(path)) {
        errno = errnum;
        return -1;
    }
    static auto* const real = next<int(int, const char*, int, ...)>("openat");
    return real(dirfd, path, flags, mode);
}

extern "C" int fstatat(int dirfd, const char* path, struct stat* info, int flags) {
    if (const int errnum = faultFor(path); errnum != 0 && errnum != EMFILE) {
        errno = errnum;
        return -1;
    }
    static auto* const real = next<int(int, const char*, struct stat*, int)>("fstatat");
    return real(dirfd, path, info, flags);
}
