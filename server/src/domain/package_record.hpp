#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace stowbench {

// One stored package. For "windows" distro and release are empty.
struct PackageRecord {
    std::string os;
    std::string distro;
    std::string release;
    std::string package;
    std::string version;
    std::string filename;
    std::string checksumFilename;
    std::string sha256;
    std::uint64_t size = 0;
    std::string addedAt;  // UTC, ISO 8601

    bool operator==(const PackageRecord&) const = default;
};

// Narrows a query over records; an absent member does not narrow.
struct RecordFilter {
    std::optional<std::string> os = std::nullopt;
    std::optional<std::string> distro = std::nullopt;
    std::optional<std::string> release = std::nullopt;
    std::optional<std::string> package = std::nullopt;
    std::optional<std::string> version = std::nullopt;
};

}  // namespace stowbench
