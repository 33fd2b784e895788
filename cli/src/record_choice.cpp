/*
 * Narrows a listing from the server down to exactly one stored package. The inner function checks
 * the options, fetches the package's records and filters them, returning either the record or a
 * message with an exit status; the outer one prints that message, so its callers need only pass
 * the status on. Option errors are found before any request is sent.
 */
#include "record_choice.hpp"

#include "exit_status.hpp"
#include "record_lookup.hpp"

#include <variant>

namespace stowbench::cli {

namespace {

// Carries the text and status of a failed choice, so that printing happens in one place.
struct ChoiceFailure {
    int exitStatus;
    std::string message;
};

std::variant<StoredPackage, ChoiceFailure> choose(HttpClient& client, const Session& session,
                                                  const Invocation& invocation) {
    const std::string os = invocation.value("os").value_or("");
    const std::string package = invocation.value("package").value_or("");
    const std::string version = invocation.value("version").value_or("");
    const std::string distro = invocation.value("distro").value_or("");
    const std::string release = invocation.value("release").value_or("");
    // An option given with an empty value counts as missing.
    if (os.empty() || package.empty() || version.empty()) {
        return ChoiceFailure{kExitUsage, "--os, --package and --version are needed"};
    }
    if (os != "linux" && os != "windows") return ChoiceFailure{kExitUsage, "--os must be linux or windows"};
    if (os == "linux" && (distro.empty() || release.empty())) {
        return ChoiceFailure{kExitUsage, "--distro and --release are needed for linux"};
    }
    const RecordsOrFailure listed = listRecords(client, session, {os, package, distro, release});
    if (listed.failed) {
        const int status = exitStatusOf(*listed.failed);
        return ChoiceFailure{status == kExitDone ? kExitSomeFailed : status, failureText(*listed.failed, session)};
    }
    if (!listed.parseError.empty()) return ChoiceFailure{kExitSomeFailed, listed.parseError};
    const std::optional<std::string> file = invocation.value("file");
    std::vector<StoredPackage> matches;
    for (const StoredPackage& record : listed.records) {
        // The query cannot carry a version, so it is matched here. --file may name the package or
        // its checksum file; both lead to the same record.
        if (record.version == version && (!file || record.filename == *file || record.checksumFilename == *file)) {
            matches.push_back(record);
        }
    }
    // For messages only, for example "linux/DISTRO/RELEASE/PACKAGE/VERSION"; windows has no middle
    // parts.
    const std::string what = os == "linux" ? os + "/" + distro + "/" + release + "/" + package + "/" + version
                                           : os + "/" + package + "/" + version;
    if (matches.empty()) {
        return ChoiceFailure{kExitSomeFailed, "no stored package " + what + (file ? "/" + *file : std::string())};
    }
    // Refuses to guess: with two files under one version the user gets their names and a usage
    // status, which matters most for delete.
    if (matches.size() > 1) {
        std::string names;
        for (const StoredPackage& record : matches) names += " " + record.filename;
        return ChoiceFailure{kExitUsage, what + " has several files; name one with --file:" + names};
    }
    return matches.front();
}

}  // namespace

RecordChoice chooseRecord(HttpClient& client, const Session& session, const Invocation& invocation, Console& console) {
    auto chosen = choose(client, session, invocation);
    // get_if gives null when the variant holds a failure, and then the std::get below cannot
    // throw.
    if (auto* record = std::get_if<StoredPackage>(&chosen)) return {.record = std::move(*record)};
    const auto& failure = std::get<ChoiceFailure>(chosen);
    console.error(failure.message);
    return {.record = std::nullopt, .exitStatus = failure.exitStatus};
}

}  // namespace stowbench::cli
