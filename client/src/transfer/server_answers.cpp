/*
 * Parses the server's JSON bodies into plain structs, reporting bad input as a Failure with a
 * reason and letting no JSON exception out of the parsing step. The success parsers share one
 * path: the body must be a JSON object, and small helpers then pull out its members. Optional text
 * that is missing or of the wrong type becomes empty, while a list of the wrong shape refuses the
 * whole answer. The reason of a failed request is read more leniently, since such a body may be
 * anything.
 */
#include "server_answers.hpp"

#include <nlohmann/json.hpp>

namespace stowbench {

namespace {

using Json = nlohmann::json;

// Callers may use find on the result without checking its type again, because anything but an
// object is refused here.
Result<Json> parsed(std::string_view body) {
    try {
        Json value = Json::parse(body);
        if (!value.is_object()) return Failure{"the server's answer is JSON but not an object"};
        return value;
    } catch (const Json::exception& error) {
        return Failure{std::string("the server's answer is not JSON: ") + error.what()};
    }
}

// A missing member and one of another type, such as null or a number, both give an empty string,
// so one odd field does not cost the record.
std::string text(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

Result<StoredPackage> recordOf(const Json& value) {
    if (!value.is_object()) return Failure{"a package record is not a JSON object"};
    StoredPackage record;
    record.os = text(value, "os");
    record.distro = text(value, "distro");
    record.release = text(value, "release");
    record.package = text(value, "package");
    record.version = text(value, "version");
    record.filename = text(value, "filename");
    record.checksumFilename = text(value, "checksum_filename");
    record.storedPath = text(value, "stored_path");
    record.sha256 = text(value, "sha256");
    record.addedAt = text(value, "added_at");
    // Only a non-negative whole number counts: 1024 is taken, while -1, 1.5 and "1024" leave the
    // size unset, which differs from a size of 0.
    if (const auto size = value.find("size"); size != value.end() && size->is_number_unsigned()) {
        record.size = size->get<std::uint64_t>();
    }
    if (record.filename.empty()) return Failure{"a package record has no filename"};
    return record;
}

// Stricter than text: an absent list is empty, but a member that is no array, or holds one item
// that is not a string, fails the whole list.
Result<std::vector<std::string>> stringsOf(const Json& object, const char* name) {
    std::vector<std::string> values;
    const auto found = object.find(name);
    if (found == object.end()) return values;
    if (!found->is_array()) return Failure{std::string(name) + " is not a JSON array"};
    for (const Json& item : *found) {
        if (!item.is_string()) return Failure{std::string(name) + " holds a value that is not a string"};
        values.push_back(item.get<std::string>());
    }
    return values;
}

}  // namespace

Result<PackageListPage> parsePackageList(std::string_view body) {
    const Result<Json> answer = parsed(body);
    if (!answer) return Failure{answer.reason()};
    PackageListPage page;
    const auto packages = answer->find("packages");
    if (packages == answer->end() || !packages->is_array()) {
        return Failure{"the server's answer has no list of packages"};
    }
    for (const Json& item : *packages) {
        Result<StoredPackage> record = recordOf(item);
        // One bad record refuses the whole page, so a caller never shows a list with silent gaps.
        if (!record) return Failure{record.reason()};
        page.packages.push_back(std::move(*record));
    }
    // Anything but a string, null included, leaves the cursor unset, so no further page is
    // announced.
    if (const auto next = answer->find("next"); next != answer->end() && next->is_string()) {
        page.next = next->get<std::string>();
    }
    if (const auto total = answer->find("total"); total != answer->end() && total->is_number_unsigned()) {
        page.total = total->get<std::uint64_t>();
    }
    return page;
}

Result<FilterOptionLists> parseFilterOptions(std::string_view body) {
    const Result<Json> answer = parsed(body);
    if (!answer) return Failure{answer.reason()};
    FilterOptionLists lists;
    // Maps each JSON member to the list it fills. std::pair{...} decays the literals to const
    // char*, which gives the four pairs one common type although their names differ in length; the
    // braced list needs that.
    for (const auto& [name, target] :
         {std::pair{"os_options", &lists.os}, std::pair{"distro_options", &lists.distro},
          std::pair{"release_options", &lists.release}, std::pair{"package_options", &lists.package}}) {
        Result<std::vector<std::string>> values = stringsOf(*answer, name);
        if (!values) return Failure{values.reason()};
        *target = std::move(*values);
    }
    return lists;
}

Result<StoredPackage> parseStoredRecord(std::string_view body) {
    const Result<Json> answer = parsed(body);
    if (!answer) return Failure{answer.reason()};
    // Once "record" is present it decides alone: if it is no object the answer fails, with no
    // fallback to the outer members.
    if (const auto inner = answer->find("record"); inner != answer->end()) return recordOf(*inner);
    return recordOf(*answer);
}

// Does not fail itself, whatever the body holds. An "error" string is returned whole; the
// shortening applies to the raw text, which also serves for JSON without such a member.
std::string failureReason(std::string_view body) {
    constexpr std::size_t kLongest = 500;
    try {
        const Json value = Json::parse(body);
        if (value.is_object()) {
            if (const auto error = value.find("error"); error != value.end() && error->is_string()) {
                return error->get<std::string>();
            }
        }
    } catch (const Json::exception&) {
        // Not JSON: the text itself says it.
    }
    // substr stops at the body's end by itself. A body of 600 bytes gives its first 500 and then
    // "...", one of 500 bytes is given without the dots.
    std::string line(body.substr(0, kLongest));
    for (char& c : line) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (body.size() > kLongest) line += "...";
    // Reached with nothing left when the body was empty or held only blanks and line breaks.
    return line.empty() ? "(no reason given)" : line;
}

}  // namespace stowbench
