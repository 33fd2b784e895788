#pragma once
// The files the user chose in this window (picker or drop), which are the
// only ones the upload bridge will send. The page names a file by what it
// knows (name, size, modification time); the path never comes from it.

#include "file_stamp.hpp"
#include "folder_files.hpp"
#include "upload_message.hpp"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace stowbench {

struct ChosenFile {
    std::string path;
    std::string name;
    FileStamp stamp;
};

struct FileNotChosen {};

struct FileChangedSinceChosen {
    std::string path;
};

using ChosenFileMatch = std::variant<ChosenFile, FileNotChosen, FileChangedSinceChosen>;

// One pick or drop: its files, folders expanded, and what it held that
// will not be sent.
struct LatestChoice {
    std::vector<ChosenFile> files;
    std::vector<SkippedPath> skipped;
};

// True when the page's identity is that stamp: same size, and a
// modification time equal to the second (the web view keeps whole seconds).
[[nodiscard]] bool identityMatchesStamp(const FileIdentity& identity, const FileStamp& stamp);

class ChosenFiles {
public:
    // The last name of a path, as the web view names the chosen file.
    [[nodiscard]] static std::string baseName(std::string_view path);

    void remember(ChosenFile file);

    // The latest choice of that name whose stamp matches; a name that was
    // chosen but whose stamp no longer matches is a changed file.
    [[nodiscard]] ChosenFileMatch find(const FileIdentity& identity) const;

private:
    // Two full choices; the oldest files go first.
    static constexpr std::size_t kMaxRemembered = 2 * kMaxChosenFiles;
    // Oldest first, with each path's place, so a choice of thousands of
    // files is remembered in linear time.
    std::list<ChosenFile> files_;
    std::unordered_map<std::string, std::list<ChosenFile>::iterator> byPath_;
};

}  // namespace stowbench
