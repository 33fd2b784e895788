#include "sqlite_index_file.hpp"

#include "dir_handle.hpp"
#include "repository.hpp"

#include <cerrno>
#include <string>

namespace stowbench {
namespace fs = std::filesystem;
namespace {
constexpr const char* kStateFolder = ".stowbench";
constexpr const char* kIndexName = "index.sqlite3";
}  // namespace

fs::path sqliteIndexFile(const fs::path& root) { return root / kStateFolder / kIndexName; }

void setIndexAside(const fs::path& root) {
    const DirHandle stateDir = DirHandle::openRoot(root).folder(kStateFolder, false);
    std::string stamp = utcTimestamp();
    std::erase(stamp, '-');
    std::erase(stamp, ':');
    // The journal files move with the database: a journal must never meet a
    // database it does not belong to.
    // A second rebuild within the same second gets a name of its own.
    const std::string asideStem = std::string(kIndexName) + ".set-aside-" + stamp;
    std::string aside = asideStem;
    for (int n = 2; stateDir.kind(aside) != EntryKind::Missing; ++n) aside = asideStem + "-" + std::to_string(n);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string name = std::string(kIndexName) + suffix;
        if (stateDir.kind(name) == EntryKind::Missing) continue;
        if (!stateDir.rename(name, aside + suffix)) stateDir.fail("cannot set aside", name, EEXIST);
    }
    stateDir.sync();
}

}  // namespace stowbench
