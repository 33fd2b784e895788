// stowbench list: the records of one package, or of every package the
// filters leave, all pages read.

#include "commands.hpp"
#include "exit_status.hpp"
#include "form_query.hpp"
#include "record_json.hpp"
#include "record_lookup.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace stowbench::cli {

namespace {

// Never shortens: a longer text comes back whole. The widths in runList are maxima, so its columns
// still line up.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

}  // namespace

// Works in three steps: collect the pairs of system and package to ask for, read all records of
// each, then print them together. Nothing is printed until every request has succeeded, so a
// failure never leaves a partial list on the output.
int runList(const Invocation& invocation, Console& console) {
    const Result<Session> session = openSession(invocation);
    if (!session) {
        console.error(session.reason());
        return kExitUsage;
    }
    const std::string os = invocation.value("os").value_or("");
    const std::string distro = invocation.value("distro").value_or("");
    const std::string release = invocation.value("release").value_or("");
    HttpClient client;

    // The server lists one package at a time; without --package, every
    // package the filter options name.
    std::vector<std::pair<std::string, std::string>> packages;  // os, package
    if (const auto package = invocation.value("package")) {
        // Without --os the package is looked up on both systems; listRecords leaves the
        // distribution and release out of the windows query.
        if (os.empty()) {
            for (const char* each : {"linux", "windows"}) packages.emplace_back(each, *package);
        } else {
            packages.emplace_back(os, *package);
        }
    } else {
        for (const char* each : {"linux", "windows"}) {
            // An --os value narrows this loop to its own system; without one, both are asked for
            // their package names.
            if (!os.empty() && os != each) continue;
            QueryPairs pairs = {{"os", each}};
            if (std::string(each) == "linux") {
                if (!distro.empty()) pairs.emplace_back("distro", distro);
                if (!release.empty()) pairs.emplace_back("release", release);
            }
            HttpRequest request{.url = session->server + "/packages/filters?" + encodeFormQuery(pairs)};
            request.bearerToken = session->token;
            const HttpOutcome outcome = client.perform(request);
            if (!outcome.ok() || outcome.status() != 200) {
                console.error(failureText(outcome, *session));
                // A reply that is not 200 may still map to kExitDone, so it is turned into status
                // 1 here.
                return exitStatusOf(outcome) == kExitDone ? kExitSomeFailed : exitStatusOf(outcome);
            }
            const Result<FilterOptionLists> options = parseFilterOptions(outcome.body);
            if (!options) {
                console.error(options.reason());
                return kExitSomeFailed;
            }
            for (const std::string& name : options->package) packages.emplace_back(each, name);
        }
    }

    std::vector<StoredPackage> records;
    for (const auto& [eachOs, package] : packages) {
        // The first failure ends the command, and records already gathered from other packages are
        // dropped.
        const RecordsOrFailure listed = listRecords(client, *session, {eachOs, package, distro, release});
        if (listed.failed) {
            console.error(failureText(*listed.failed, *session));
            const int status = exitStatusOf(*listed.failed);
            return status == kExitDone ? kExitSomeFailed : status;
        }
        // A transport or status failure and an unreadable answer are reported apart; `failed` is
        // tested first, and `records` counts only when both are clear.
        if (!listed.parseError.empty()) {
            console.error(listed.parseError);
            return kExitSomeFailed;
        }
        records.insert(records.end(), listed.records.begin(), listed.records.end());
    }

    // Comes before the empty check, so a script gets a valid empty array rather than the "no
    // packages" note.
    if (invocation.has("json")) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const StoredPackage& record : records) array.push_back(recordJson(record));
        console.out(array.dump(2));
        return kExitDone;
    }
    if (records.empty()) {
        console.note("no packages");
        return kExitDone;
    }
    // Starts at 7, the length of "PACKAGE" and "VERSION", so no heading is wider than its column.
    // A longest package name of 12 characters raises that column to 12, and shorter names are
    // padded to it.
    std::size_t widths[4] = {7, 7, 7, 7};
    // Gives "linux/DISTRO/RELEASE" for linux and the bare system name otherwise. Widths and rows
    // both use it, so they measure and print the same text.
    const auto where = [](const StoredPackage& r) {
        return r.os == "linux" ? r.os + "/" + r.distro + "/" + r.release : r.os;
    };
    for (const StoredPackage& r : records) {
        widths[0] = std::max(widths[0], where(r).size());
        widths[1] = std::max(widths[1], r.package.size());
        widths[2] = std::max(widths[2], r.version.size());
        widths[3] = std::max(widths[3], r.filename.size());
    }
    console.out(padded("OS", widths[0]) + "  " + padded("PACKAGE", widths[1]) + "  " + padded("VERSION", widths[2]) +
                "  " + padded("FILE", widths[3]) + "  SIZE");
    for (const StoredPackage& r : records) {
        // The size comes last and needs no padding; "-" marks a record without one.
        console.out(padded(where(r), widths[0]) + "  " + padded(r.package, widths[1]) + "  " +
                    padded(r.version, widths[2]) + "  " + padded(r.filename, widths[3]) + "  " +
                    (r.size ? std::to_string(*r.size) : "-"));
    }
    return kExitDone;
}

}  // namespace stowbench::cli
