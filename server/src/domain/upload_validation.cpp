/*
 * Turns the collected parts of an upload into a package record, or into a failure that tells the
 * client what is wrong. The steps run from the presence of fields through os and names to the
 * checksum file, which is compared with the digest of the received package. Later steps lean on
 * earlier ones: required fields are dereferenced without a test once checkRequired has passed.
 */
#include "upload_validation.hpp"

#include "ascii_case.hpp"
#include "checksum_line.hpp"
#include "path_segment.hpp"
#include "repository_layout.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace stowbench {
namespace {

constexpr std::array<std::string_view, 7> kTextFields = {
    "os", "package", "version", "filename", "checksum_filename", "distro", "release"};
// distro and release are absent because they depend on the os; validateUpload asks for them once
// it knows that.
constexpr std::array<std::string_view, 7> kRequired = {
    "os", "package", "version", "file", "checksum_file", "filename", "checksum_filename"};

// A field sent empty counts as not sent, so callers have one case to handle instead of two.
std::optional<std::string> nonEmptyText(const ReceivedUpload& upload, std::string_view name) {
    const auto it = upload.texts.find(name);
    if (it == upload.texts.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

Result<void> checkRequired(const ReceivedUpload& upload) {
    std::string missing;
    for (const std::string_view name : kRequired) {
        // Text fields need a value, but the two file parts need only have been seen. An empty
        // checksum file therefore passes here and is left to the parser in checkChecksum.
        const bool present =
            isUploadTextField(name) ? nonEmptyText(upload, name).has_value() : upload.parts.contains(name);
        // Gathers all the missing names so the client can mend them in one go, as in "missing
        // required fields: version, file".
        if (!present) missing += (missing.empty() ? "" : ", ") + std::string(name);
    }
    if (!missing.empty()) return Failure{"missing required fields: " + missing};
    return {};
}

// These values become folder and file names in the store, so they must pass before a path is built
// from the record.
Result<void> checkNames(const PackageRecord& record) {
    const std::pair<std::string_view, const std::string*> always[] = {{"package", &record.package},
                                                                      {"version", &record.version},
                                                                      {"filename", &record.filename},
                                                                      {"checksum_filename", &record.checksumFilename}};
    const std::pair<std::string_view, const std::string*> linuxOnly[] = {{"distro", &record.distro},
                                                                         {"release", &record.release}};
    const auto check = [](const auto& fields) -> Result<void> {
        for (const auto& [field, value] : fields) {
            if (const auto safe = checkSegment(*value); !safe) return Failure{std::string(field) + " " + safe.reason()};
            if (const auto shown = checkDisplayable(*value); !shown) {
                return Failure{std::string(field) + " " + shown.reason()};
            }
        }
        return {};
    };
    // On windows both fields stay empty in the record and take no part in the path, so they are
    // not checked.
    if (record.os == "linux") {
        if (auto checked = check(linuxOnly); !checked) return checked;
    }
    if (auto checked = check(always); !checked) return checked;
    // A package file named like a checksum file would make its folder
    // ambiguous for sha256sum -c and for a sync.
    const std::string_view name = record.filename;
    // The length test keeps the subtraction from wrapping around when the name is shorter than the
    // nine characters of the suffix.
    if (name.size() >= kChecksumSuffix.size() &&
        equalsIgnoringCase(name.substr(name.size() - kChecksumSuffix.size()), kChecksumSuffix)) {
        return Failure{"filename must not end in \".checksum\" (in any letter case): that ending marks checksum files"};
    }
    return {};
}

Result<void> checkChecksum(const ReceivedUpload& upload, const PackageRecord& record) {
    const std::string expectedName = record.filename + std::string(kChecksumSuffix);
    if (record.checksumFilename != expectedName) {
        return Failure{"checksum_filename must be the file name followed by \".checksum\": expected \"" + expectedName +
                       "\", got \"" + record.checksumFilename + "\""};
    }
    const auto line = parseChecksumFile(upload.checksumText);
    if (!line) return Failure{line.reason()};
    if (line->name != record.filename) {
        return Failure{"checksum file names \"" + line->name + "\", not the uploaded file \"" + record.filename + "\""};
    }
    // Compared as text, so both digests must be in the same letter case.
    if (line->digestHex != upload.packageSha256) {
        return Failure{"checksum mismatch: the checksum file says " + line->digestHex +
                       " but the received file has SHA-256 " + upload.packageSha256};
    }
    return {};
}

}  // namespace

bool isUploadTextField(std::string_view name) {
    return std::find(kTextFields.begin(), kTextFields.end(), name) != kTextFields.end();
}

Result<PackageRecord> validateUpload(const ReceivedUpload& upload) {
    if (auto required = checkRequired(upload); !required) return Failure{required.reason()};
    PackageRecord record;
    record.os = *nonEmptyText(upload, "os");
    // Later tests ask only whether the os is linux and treat the rest as windows, so any other
    // value has to be refused here.
    if (record.os != "linux" && record.os != "windows") {
        return Failure{"os must be \"linux\" or \"windows\", not \"" + record.os + "\""};
    }
    if (record.os == "linux") {
        const auto distro = nonEmptyText(upload, "distro");
        const auto release = nonEmptyText(upload, "release");
        if (!distro || !release) return Failure{"distro and release are required for linux"};
        record.distro = *distro;
        record.release = *release;
    }
    // checkRequired found these four non-empty, so each optional holds a value.
    record.package = *nonEmptyText(upload, "package");
    record.version = *nonEmptyText(upload, "version");
    record.filename = *nonEmptyText(upload, "filename");
    record.checksumFilename = *nonEmptyText(upload, "checksum_filename");
    if (auto names = checkNames(record); !names) return Failure{names.reason()};
    if (auto checksum = checkChecksum(upload, record); !checksum) return Failure{checksum.reason()};
    record.sha256 = upload.packageSha256;
    record.size = upload.packageSize;
    return record;
}

}  // namespace stowbench
