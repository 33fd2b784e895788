#pragma once
// The regular files of chosen paths: a folder stands for every regular
// file below it. Symbolic links found inside a folder are never followed,
// so a link cannot lead an upload out of what the user chose; each one
// skipped is said.

#include <cstddef>
#include <string>
#include <vector>

namespace stowbench {

struct SkippedPath {
    std::string path;
    std::string reason;
};

struct FolderFiles {
    std::vector<std::string> files;
    std::vector<SkippedPath> skipped;
};

// More files than this in one choice are skipped with a reason.
inline constexpr std::size_t kMaxChosenFiles = 10000;

// What becomes of a symbolic link that is itself one of the chosen paths.
enum class NamedLinks {
    Skip,    // like any other link (a drop in the window)
    Follow,  // to the file or folder it names, as cp and tar do with a link given as an argument
};

// `paths` as chosen: files stay, folders give their regular files,
// recursively, in name order; anything else is skipped and said.
[[nodiscard]] FolderFiles expandChosenPaths(const std::vector<std::string>& paths,
                                            NamedLinks namedLinks = NamedLinks::Skip);

}  // namespace stowbench
