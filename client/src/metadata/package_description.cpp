/*
 * Merges two sources of suggested values for a chosen package file. The package's own metadata is
 * read first, and the file name then fills only the values still empty, so the name cannot
 * overrule what the bytes said. A failed read becomes a note, and the name still gets its turn.
 */
#include "package_description.hpp"

#include "deb_metadata.hpp"
#include "file_name_metadata.hpp"
#include "result.hpp"
#include "rpm_metadata.hpp"

#include <optional>

namespace stowbench {

namespace {

// The package's own reader, chosen by what the bytes are, not by the name:
// a renamed package still says what it is. nullopt for other files.
std::optional<Result<PackageMetadata>> readOwnMetadata(std::string_view fileName, std::string_view bytes) {
    // The suffix test also brings in a .deb whose first bytes are damaged, so its reader can give
    // a reason where nullopt would stay silent.
    if (bytes.starts_with("!<arch>\n") || fileName.ends_with(".deb")) return readDebMetadata(bytes);
    if (bytes.starts_with("\xed\xab\xee\xdb") || fileName.ends_with(".rpm")) return readRpmMetadata(bytes);
    return std::nullopt;
}

void fillEmpty(std::string& value, const std::string& suggestion) {
    if (value.empty()) value = suggestion;
}

}  // namespace

PackageDescription describePackage(std::string_view fileName, std::string_view leadingBytes) {
    PackageDescription description;
    if (auto own = readOwnMetadata(fileName, leadingBytes)) {
        // A failed read leaves the metadata empty and the source at None, which lets the name
        // below supply both.
        if (own->ok()) {
            description.metadata = std::move(own->value());
            description.source = MetadataSource::Package;
        } else {
            description.note = own->reason();
        }
    }
    const auto named = metadataFromFileName(fileName);
    if (named) {
        PackageMetadata& metadata = description.metadata;
        fillEmpty(metadata.os, named->os);
        fillEmpty(metadata.packageName, named->packageName);
        fillEmpty(metadata.version, named->version);
        fillEmpty(metadata.distro, named->distro);
        fillEmpty(metadata.release, named->release);
        // A source of Package stays, even when the name supplied the distro or release.
        if (description.source == MetadataSource::None) description.source = MetadataSource::FileName;
    }
    return description;
}

}  // namespace stowbench
