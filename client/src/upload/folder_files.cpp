#include "folder_files.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace stowbench {

namespace fs = std::filesystem;

namespace {

class Expansion {
public:
    void add(const fs::path& path) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(path, error);
        if (error) return skip(path, "cannot be read: " + error.message());
        if (fs::is_symlink(status)) return skip(path, "symbolic link, not followed");
        if (fs::is_directory(status)) return addFolder(path);
        if (!fs::is_regular_file(status)) return skip(path, "not a regular file");
        if (result_.files.size() >= kMaxChosenFiles) {
            return skip(path, "more than " + std::to_string(kMaxChosenFiles) + " files chosen at once");
        }
        result_.files.push_back(path.string());
    }

    FolderFiles take() { return std::move(result_); }

private:
    void addFolder(const fs::path& folder) {
        std::error_code error;
        std::vector<fs::path> entries;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
            entries.push_back(entry->path());
        }
        if (error) return skip(folder, "folder cannot be read: " + error.message());
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) add(entry);
    }

    void skip(const fs::path& path, std::string reason) {
        result_.skipped.push_back({.path = path.string(), .reason = std::move(reason)});
    }

    FolderFiles result_;
};

}  // namespace

FolderFiles expandChosenPaths(const std::vector<std::string>& paths) {
    Expansion expansion;
    for (const std::string& path : paths) expansion.add(path);
    return expansion.take();
}

}  // namespace stowbench
