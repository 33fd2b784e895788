/*
 * Classifies a file by the names beside it and checks a package against its checksum file. It does
 * no reading itself: the caller passes in the folder's names and two callbacks that supply the
 * checksum text and the digest.
 */
#include "scan_rules.hpp"

#include "checksum_line.hpp"
#include "repository_layout.hpp"

namespace stowbench {

std::string unsafeNameReason(const std::string& segmentReason) { return "name " + segmentReason; }

VersionFolderEntry classifyInVersionFolder(const std::string& name, const std::set<std::string>& names) {
    // Tested first, so a checksum file that has a checksum file of its own counts as a package.
    if (names.contains(name + std::string(kChecksumSuffix))) return VersionFolderEntry::Package;
    if (name.ends_with(kChecksumSuffix) && names.contains(name.substr(0, name.size() - kChecksumSuffix.size()))) {
        return VersionFolderEntry::PackageChecksum;
    }
    return VersionFolderEntry::Unpaired;
}

std::string unpairedReason(const std::string& name) {
    return "no " + name + std::string(kChecksumSuffix) + " beside it";
}

Result<std::string> verifiedDigest(const std::string& filename,
                                   const std::function<Result<std::string>()>& checksumText,
                                   const std::function<Result<std::string>()>& packageDigest) {
    const Result<std::string> text = checksumText();
    if (!text) return Failure{"checksum file unreadable: " + text.reason()};
    const Result<ChecksumLine> line = parseChecksumFile(*text);
    if (!line) return Failure{line.reason()};
    if (line->name != filename) return Failure{"checksum file names another file"};
    // Asked for only once the checksum file has parsed and names this package, because getting the
    // digest may mean reading the whole package.
    Result<std::string> digest = packageDigest();
    if (!digest) return Failure{"unreadable: " + digest.reason()};
    if (*digest != line->digestHex) return Failure{"SHA-256 does not match its checksum file"};
    return digest;
}

}  // namespace stowbench
