#include "repository_root.hpp"

#include "dir_handle.hpp"

namespace stowbench {
namespace fs = std::filesystem;

fs::path prepareRepositoryRoot(const fs::path& root) {
    fs::create_directories(root);
    const fs::path absolute = fs::canonical(root);
    // Opened without following a link: the server's own files never land
    // outside the root, nor does its start-up cleanup reach there.
    (void)DirHandle::openRoot(absolute).folder(".stowbench", true);
    return absolute;
}

}  // namespace stowbench
