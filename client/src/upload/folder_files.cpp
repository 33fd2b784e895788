/*
 * Turns chosen paths into a flat list of regular files and a list of what was left out and why.
 * Chosen paths enter through addNamed, which may follow a link; entries found in a folder go
 * through add, which does not, and addFolder and add call each other to descend. One Expansion
 * gathers it all, so the file limit counts across all chosen paths.
 */
#include "folder_files.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace stowbench {

namespace fs = std::filesystem;

namespace {

class Expansion {
public:
    // A path the user named: a link there leads where the user meant.
    void addNamed(const fs::path& path, const NamedLinks namedLinks) {
        std::error_code error;
        // If the path cannot be read, this test is false and add below records the reason.
        if (namedLinks == NamedLinks::Follow && fs::is_symlink(fs::symlink_status(path, error))) {
            const fs::file_status target = fs::status(path, error);
            if (error) return skip(path, "symbolic link to nothing readable: " + error.message());
            if (fs::is_directory(target)) return addFolder(path);
            return addFile(path, target);
        }
        add(path);
    }

    void add(const fs::path& path) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(path, error);
        if (error) return skip(path, "cannot be read: " + error.message());
        if (fs::is_symlink(status)) return skip(path, "symbolic link, not followed");
        if (fs::is_directory(status)) return addFolder(path);
        addFile(path, status);
    }

    FolderFiles take() { return std::move(result_); }

private:
    void addFile(const fs::path& path, const fs::file_status status) {
        if (!fs::is_regular_file(status)) return skip(path, "not a regular file");
        // The walk goes on past the limit, so each further regular file gets its own skipped
        // entry.
        if (result_.files.size() >= kMaxChosenFiles) {
            return skip(path, "more than " + std::to_string(kMaxChosenFiles) + " files chosen at once");
        }
        result_.files.push_back(path.string());
    }

    void addFolder(const fs::path& folder) {
        std::error_code error;
        std::vector<fs::path> entries;
        // Entries are gathered before any is added: a folder whose listing breaks off gives one
        // skipped entry and none of its files.
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
            entries.push_back(entry->path());
        }
        if (error) return skip(folder, "folder cannot be read: " + error.message());
        // Directory order is unspecified; sorting makes the result repeatable, including which
        // files fall within the limit.
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) add(entry);
    }

    void skip(const fs::path& path, std::string reason) {
        result_.skipped.push_back({.path = path.string(), .reason = std::move(reason)});
    }

    FolderFiles result_;
};

}  // namespace

FolderFiles expandChosenPaths(const std::vector<std::string>& paths, const NamedLinks namedLinks) {
    Expansion expansion;
    for (const std::string& path : paths) expansion.addNamed(path, namedLinks);
    return expansion.take();
}

}  // namespace stowbench
