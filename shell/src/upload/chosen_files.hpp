#pragma once
// The files the user chose in this window (picker or drop), which are the
// only ones the upload bridge will send. The page names a file by what it
// knows (name, size, modification time); the path never comes from it.

#include "upload_message.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <variant>

namespace stowbench {

struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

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
    // Enough for any session; the oldest choices go first.
    static constexpr std::size_t kMaxRemembered = 256;
    std::deque<ChosenFile> files_;
};

}  // namespace stowbench
