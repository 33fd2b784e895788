#pragma once
// The server's JSON answers read into plain values: a list of records (whole
// or one page), the filter options, the stored record of an upload, and the
// reason of a failure. Members the client does not know are ignored.

#include "result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

struct StoredPackage {
    std::string os;
    std::string distro;
    std::string release;
    std::string package;
    std::string version;
    std::string filename;
    std::string checksumFilename;
    std::string storedPath;
    std::string sha256;  // empty from a server that does not say
    std::optional<std::uint64_t> size;
    std::string addedAt;
};

struct PackageListPage {
    std::vector<StoredPackage> packages;
    std::optional<std::string> next;  // the cursor of the page that follows
    std::optional<std::uint64_t> total;
};

struct FilterOptionLists {
    std::vector<std::string> os;
    std::vector<std::string> distro;
    std::vector<std::string> release;
    std::vector<std::string> package;
};

// A record must at least have a filename; a body that is no JSON object, or
// whose `packages` is no array, is refused with the parser's reason.
[[nodiscard]] Result<PackageListPage> parsePackageList(std::string_view body);
[[nodiscard]] Result<FilterOptionLists> parseFilterOptions(std::string_view body);
// The record an upload answered with ({...} or {"record": {...}}).
[[nodiscard]] Result<StoredPackage> parseStoredRecord(std::string_view body);

// What a failure answer says: its "error" member when it is JSON with one,
// else the body itself, shortened to one line of reasonable length.
[[nodiscard]] std::string failureReason(std::string_view body);

}  // namespace stowbench
