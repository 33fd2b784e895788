/*
 * Finds a Debian package's name and version by walking two nested archives in memory.
 * readDebMetadata opens the bytes as an ar archive, checks the format number in the first member,
 * then steps to the control member. readControlTar opens a tar reader whose input readFromMember
 * pulls from the ar reader, and the control file's text goes to parseDebControl. The ar reader
 * must stay on the control member while the tar reader works, since reading the tar advances it. A
 * failure ends the search with a reason, and no partial metadata is returned.
 */
#include "deb_metadata.hpp"

#include "plain_token.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <memory>
#include <string>

namespace stowbench {

namespace {

constexpr std::string_view kArMagic = "!<arch>\n";
constexpr std::string_view kControlMember = "control.tar";
constexpr std::size_t kChunkBytes = 16 * 1024;
// libarchive's code for "not a system error", which its header leaves unnamed.
constexpr int kArchiveMiscError = -1;

struct ArchiveFree {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveFree>;

std::string archiveError(archive* handle, std::string_view what) {
    const char* detail = archive_error_string(handle);
    return std::string(what) + (detail != nullptr ? std::string(": ") + detail : std::string());
}

// An ar member name, without the '/' that some ar writers end it with.
std::string memberName(archive_entry* entry) {
    const char* path = archive_entry_pathname(entry);
    std::string name = path != nullptr ? path : "";
    // Without this, "control.tar.gz/" would leave the suffix ".gz/" and be refused by
    // enableCompression.
    if (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

// Reads the current member of `handle` whole, refusing more than `limit`.
Result<std::string> readMember(archive* handle, std::size_t limit, std::string_view what) {
    std::string content;
    std::array<char, kChunkBytes> chunk{};
    for (;;) {
        const la_ssize_t got = archive_read_data(handle, chunk.data(), chunk.size());
        if (got < 0) return Failure{archiveError(handle, "cannot read " + std::string(what))};
        if (got == 0) return content;
        // Checked before appending, so content never grows past limit, whatever size the archive
        // claims; exactly limit bytes are still accepted.
        if (content.size() + static_cast<std::size_t>(got) > limit) {
            return Failure{std::string(what) + " is larger than " + std::to_string(limit / 1024) + " KiB"};
        }
        content.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

// Lets the inner tar reader pull the control member's bytes straight from
// the outer ar reader, so the member is never copied whole.
struct MemberSource {
    archive* outer;
    std::array<char, kChunkBytes> buffer{};
};

// libarchive's read callback: it returns the number of bytes put at *block, 0 at the end of the
// member, which the tar reader takes as end of input, or -1 on failure. The block is the source's
// own buffer, so its content holds only until the next call.
la_ssize_t readFromMember(archive* inner, void* data, const void** block) {
    auto& source = *static_cast<MemberSource*>(data);
    const la_ssize_t got = archive_read_data(source.outer, source.buffer.data(), source.buffer.size());
    if (got < 0) {
        const char* detail = archive_error_string(source.outer);
        // The error arose in the outer reader; it is copied to the inner one because that is where
        // readControlTar looks for the message.
        archive_set_error(inner, kArchiveMiscError, "%s", detail != nullptr ? detail : "the ar member broke off");
        return -1;
    }
    *block = source.buffer.data();
    return got;
}

Result<void> enableCompression(archive* inner, std::string_view suffix) {
    int status = ARCHIVE_OK;
    if (suffix == ".gz") {
        status = archive_read_support_filter_gzip(inner);
    } else if (suffix == ".xz") {
        status = archive_read_support_filter_xz(inner);
    } else if (suffix == ".zst") {
        status = archive_read_support_filter_zstd(inner);
    } else if (!suffix.empty()) {
        return Failure{"control member compressed as \"" + std::string(suffix) + "\", which Debian does not use"};
    }
    // libarchive answers ARCHIVE_WARN when it lacks the compression library and would run an
    // external program; that is refused as well. A plain tar, with an empty suffix, keeps
    // ARCHIVE_OK.
    if (status != ARCHIVE_OK) return Failure{archiveError(inner, "cannot decompress " + std::string(suffix))};
    return {};
}

Result<PackageMetadata> readControlTar(archive* outer, std::string_view suffix) {
    const ArchiveHandle inner(archive_read_new());
    if (!inner) return Failure{"out of memory"};
    archive_read_support_format_tar(inner.get());
    if (auto enabled = enableCompression(inner.get(), suffix); !enabled) return Failure{enabled.reason()};
    MemberSource source{.outer = outer};
    if (archive_read_open(inner.get(), &source, nullptr, readFromMember, nullptr) != ARCHIVE_OK) {
        return Failure{archiveError(inner.get(), "control member is not a tar archive")};
    }
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(inner.get(), &entry);
        if (status == ARCHIVE_EOF) return Failure{"control member holds no control file"};
        // libarchive's error codes fall as they get worse, so a warning passes and the entry is
        // still used, while ARCHIVE_FAILED and ARCHIVE_FATAL end the search.
        if (status < ARCHIVE_WARN) return Failure{archiveError(inner.get(), "control member is unreadable")};
        const char* path = archive_entry_pathname(entry);
        const std::string_view name = path != nullptr ? path : "";
        // Tar writers name the file with or without the leading "./"; other entries, such as
        // maintainer scripts, are skipped.
        if (name != "./control" && name != "control") continue;
        if (archive_entry_filetype(entry) != AE_IFREG) return Failure{"the control file is not a regular file"};
        auto control = readMember(inner.get(), kMaxDebControlBytes, "the control file");
        if (!control) return Failure{control.reason()};
        return parseDebControl(*control);
    }
}

bool isBlankLine(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

Result<PackageMetadata> parseDebControl(std::string_view control) {
    std::string_view package;
    std::string_view version;
    bool seenField = false;
    while (!control.empty()) {
        const std::size_t end = control.find('\n');
        const std::string_view line = control.substr(0, end);
        // The last line may lack its newline: end is then npos, the line is all that was left, and
        // control becomes empty, which ends the loop.
        control = end == std::string_view::npos ? std::string_view() : control.substr(end + 1);
        // Tested first so that line.front() below has a character to read. Blank lines before the
        // first field are passed over.
        if (isBlankLine(line)) {
            if (seenField) break;  // the first paragraph ends here
            continue;
        }
        seenField = true;
        // An indented line continues the field above, so text such as " Version: 9" inside a
        // description is not taken for a field.
        if (line.front() == ' ' || line.front() == '\t' || line.front() == '#') continue;
        // Only the first colon splits, so "Version: 1:2.3-1" gives the value "1:2.3-1" with its
        // epoch.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return Failure{"control file line without a field name"};
        const std::string_view field = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        // Field names are case-insensitive; these two are always written so.
        if (field == "Package" || field == "package") package = value;
        if (field == "Version" || field == "version") version = value;
    }
    // A field that is present but empty counts as missing; of a repeated one the last counts.
    if (package.empty()) return Failure{"control file has no Package field"};
    if (version.empty()) return Failure{"control file has no Version field"};
    if (!isPlainToken(package)) return Failure{"control file's Package field is not a package name"};
    if (!isPlainToken(version)) return Failure{"control file's Version field is not a version"};
    return PackageMetadata{.os = kOsLinux, .packageName = std::string(package), .version = std::string(version)};
}

Result<PackageMetadata> readDebMetadata(std::string_view leadingBytes) {
    if (!leadingBytes.starts_with(kArMagic)) return Failure{"not a Debian package: no ar archive signature"};
    const ArchiveHandle outer(archive_read_new());
    if (!outer) return Failure{"out of memory"};
    archive_read_support_format_ar(outer.get());
    // The reader works on the caller's bytes without copying them, so leadingBytes must stay valid
    // until outer is freed.
    if (archive_read_open_memory(outer.get(), leadingBytes.data(), leadingBytes.size()) != ARCHIVE_OK) {
        return Failure{archiveError(outer.get(), "not a Debian package")};
    }
    archive_entry* entry = nullptr;
    bool first = true;
    for (;;) {
        const int status = archive_read_next_header(outer.get(), &entry);
        if (status == ARCHIVE_EOF) {
            return Failure{"Debian package without a control member in the " + std::to_string(leadingBytes.size()) +
                           " bytes read"};
        }
        if (status < ARCHIVE_WARN) return Failure{archiveError(outer.get(), "Debian package is unreadable")};
        const std::string name = memberName(entry);
        if (first) {
            first = false;
            if (name != "debian-binary") return Failure{"not a Debian package: debian-binary is not the first member"};
            auto format = readMember(outer.get(), 64, "debian-binary");
            if (!format) return Failure{format.reason()};
            if (!format->starts_with("2.")) return Failure{"Debian package of a format other than 2.x"};
            continue;
        }
        // Stops here rather than skipping: the data can run far past the bytes given, and the
        // control member is expected ahead of it.
        if (name.starts_with("data.tar")) return Failure{"Debian package has its data before its control member"};
        if (!name.starts_with(kControlMember)) continue;
        // "control.tar.xz" gives the suffix ".xz" and "control.tar" an empty one.
        return readControlTar(outer.get(), std::string_view(name).substr(kControlMember.size()));
    }
}

}  // namespace stowbench
