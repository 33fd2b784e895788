#pragma once

#include "package_record.hpp"
#include "result.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace stowbench {

inline constexpr std::string_view kPackageFilePart = "file";
inline constexpr std::string_view kChecksumFilePart = "checksum_file";

// Whether a part of that name carries a text field of the upload.
[[nodiscard]] bool isUploadTextField(std::string_view name);

// What one upload body held, as it was received.
struct ReceivedUpload {
    std::set<std::string, std::less<>> parts;               // names of every part seen
    std::map<std::string, std::string, std::less<>> texts;  // text fields, by part name
    std::string checksumText;                               // the checksum file's content
    std::string packageSha256;                              // of the received package file
    std::uint64_t packageSize = 0;
};

// Checks an upload in a fixed order and reports the first fault: required
// fields; os; distro and release for linux; every value a safe name;
// checksum_filename the file name + ".checksum"; the checksum file one line
// naming the file with its SHA-256. Gives the record to store (without
// addedAt).
[[nodiscard]] Result<PackageRecord> validateUpload(const ReceivedUpload& upload);

}  // namespace stowbench
