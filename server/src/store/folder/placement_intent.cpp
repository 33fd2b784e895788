/*
 * Turns a PlacementIntent into lines of text and back: a fixed first line, then one KEY=VALUE line
 * for each name and file identity. Writer and parser walk the same kFields table, so a field added
 * there is at once written, required and checked. The writer throws on a value it cannot
 * represent, while the parser reports bad text as a Failure.
 */
#include "placement_intent.hpp"

#include "path_segment.hpp"

#include <array>
#include <charconv>
#include <map>
#include <stdexcept>

namespace stowbench {
namespace {

// Compared as a whole line, so changing it makes every record already on disk unreadable.
constexpr std::string_view kFirstLine = "stowbench placement 1";

struct Field {
    std::string_view key;
    std::string PackageRecord::*member;
};
// The order here is the order of writing; the parser accepts the keys in any order.
constexpr std::array kFields{
    Field{"os", &PackageRecord::os},
    Field{"distro", &PackageRecord::distro},
    Field{"release", &PackageRecord::release},
    Field{"package", &PackageRecord::package},
    Field{"version", &PackageRecord::version},
    Field{"filename", &PackageRecord::filename},
    Field{"checksum_filename", &PackageRecord::checksumFilename},
};
constexpr std::string_view kPackageFileKey = "package_file";
constexpr std::string_view kChecksumFileKey = "checksum_file";

std::string formatFileId(const FileId& id) { return std::to_string(id.device) + ":" + std::to_string(id.inode); }

// The whole text must be the number: from_chars stops at the first foreign character, so "12x"
// leaves `end` short and is refused, as is a value too large for Number.
template <typename Number>
bool parseNumber(std::string_view text, Number& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

Result<FileId> parseFileId(std::string_view text) {
    // Splits at the first colon: "5:77" gives device 5 and inode 77, while "5:77:1" fails because
    // "77:1" is no number.
    const std::size_t colon = text.find(':');
    FileId id;
    if (colon == std::string_view::npos || !parseNumber(text.substr(0, colon), id.device) ||
        !parseNumber(text.substr(colon + 1), id.inode)) {
        return Failure{"a file identity must read DEVICE:INODE, not \"" + std::string(text) + "\""};
    }
    return id;
}

// The names that build the version folder's path must each be one segment;
// a windows record has no distro or release.
Result<void> checkPathNames(const PackageRecord& record) {
    if (record.os != "linux" && record.os != "windows") return Failure{"unknown os \"" + record.os + "\""};
    for (const Field& field : kFields) {
        const std::string& value = record.*field.member;
        const bool unused = record.os == "windows" && (field.key == "distro" || field.key == "release");
        // An unused name has to be empty and skips the segment check; on linux the same two names
        // go through it.
        if (unused) {
            if (!value.empty()) return Failure{std::string(field.key) + " must be empty for windows"};
            continue;
        }
        if (const Result<void> segment = checkSegment(value); !segment) {
            return Failure{std::string(field.key) + " " + segment.reason()};
        }
    }
    return {};
}

}  // namespace

std::string formatPlacementIntent(const PlacementIntent& intent) {
    std::string text(kFirstLine);
    text += '\n';
    for (const Field& field : kFields) {
        const std::string& value = intent.record.*field.member;
        // Names were checked on the way in; a line break would end the value early.
        if (value.find_first_of("\r\n") != std::string::npos) {
            throw std::invalid_argument("a placement's " + std::string(field.key) + " holds a line break");
        }
        // A value may itself hold '=', since the parser splits a line at its first one:
        // "filename=a=b" reads back as "a=b".
        text.append(field.key).append("=").append(value).append("\n");
    }
    text.append(kPackageFileKey).append("=").append(formatFileId(intent.packageFile)).append("\n");
    text.append(kChecksumFileKey).append("=").append(formatFileId(intent.checksumFile)).append("\n");
    return text;
}

Result<PlacementIntent> parsePlacementIntent(std::string_view text) {
    std::map<std::string, std::string, std::less<>> values;
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Every line must end in a line break, or a name cut short by an interrupted write would
        // pass for a whole one. A cut between two lines shows up later as a missing key.
        if (end == std::string_view::npos) return Failure{"the last line is cut off"};
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (first) {
            if (line != kFirstLine) return Failure{"not a placement record"};
            first = false;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return Failure{"a line without '=': \"" + std::string(line) + "\""};
        const auto [at, inserted] = values.emplace(line.substr(0, equals), line.substr(equals + 1));
        // emplace leaves the first value in place, and `at` points to that entry.
        if (!inserted) return Failure{"\"" + at->first + "\" is given twice"};
    }
    if (first) return Failure{"empty"};

    PlacementIntent intent;
    // Removes each key it hands out, so that whatever is left in the map afterwards is a key
    // nobody asked for.
    const auto take = [&values](std::string_view key) -> Result<std::string> {
        const auto found = values.find(key);
        if (found == values.end()) return Failure{"\"" + std::string(key) + "\" is missing"};
        std::string value = std::move(found->second);
        values.erase(found);
        return value;
    };
    for (const Field& field : kFields) {
        Result<std::string> value = take(field.key);
        if (!value) return Failure{value.reason()};
        intent.record.*field.member = std::move(*value);
    }
    for (const auto& [key, id] :
         {std::pair{kPackageFileKey, &intent.packageFile}, std::pair{kChecksumFileKey, &intent.checksumFile}}) {
        const Result<std::string> value = take(key);
        if (!value) return Failure{value.reason()};
        Result<FileId> parsed = parseFileId(*value);
        if (!parsed) return Failure{parsed.reason()};
        *id = *parsed;
    }
    if (!values.empty()) return Failure{"unknown key \"" + values.begin()->first + "\""};
    // Checked last, when all names are filled in: which of them must be empty depends on `os`.
    if (const Result<void> names = checkPathNames(intent.record); !names) return Failure{names.reason()};
    return intent;
}

}  // namespace stowbench
