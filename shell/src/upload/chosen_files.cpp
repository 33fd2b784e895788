/*
 * Keeps a bounded record of chosen files and matches the page's name, size and time against it.
 * remember() changes the list and the path index together; find() reads the list alone, newest
 * first.
 */
#include "chosen_files.hpp"

#include <iterator>

namespace stowbench {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kMsPerSecond = 1'000;

// Floor division: times before 1970 round down like the web view's.
std::int64_t floorDiv(const std::int64_t value, const std::int64_t divisor) {
    // Integer division truncates toward zero: -1500 / 1000 gives -1 with a remainder, so the
    // result is lowered to -2.
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

bool identityMatchesStamp(const FileIdentity& identity, const FileStamp& stamp) {
    return identity.size == stamp.size &&
           floorDiv(identity.lastModifiedMs, kMsPerSecond) == floorDiv(stamp.modifiedNs, kNsPerSecond);
}

std::string ChosenFiles::baseName(const std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void ChosenFiles::remember(ChosenFile file) {
    // A path chosen again gives up its old entry, so it is held once and counts as the newest.
    if (const auto known = byPath_.find(file.path); known != byPath_.end()) {
        files_.erase(known->second);
        byPath_.erase(known);
    }
    // Copied first, because the move below leaves file.path unspecified.
    const std::string path = file.path;
    files_.push_back(std::move(file));
    byPath_[path] = std::prev(files_.end());
    if (files_.size() > kMaxRemembered) {
        // The index entry goes first: its key is read from the element that pop_front() destroys.
        byPath_.erase(files_.front().path);
        files_.pop_front();
    }
}

ChosenFileMatch ChosenFiles::find(const FileIdentity& identity) const {
    const ChosenFile* sameName = nullptr;
    for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
        if (file->name != identity.name) continue;
        if (identityMatchesStamp(identity, file->stamp)) return *file;
        // The search goes on after a stale match, since an older file of the same name in another
        // folder may still fit.
        if (sameName == nullptr) sameName = &*file;
    }
    if (sameName != nullptr) return FileChangedSinceChosen{sameName->path};
    return FileNotChosen{};
}

}  // namespace stowbench
