// stowbench delete: one record and its two files, after a question that
// only --yes skips.

#include "commands.hpp"
#include "exit_status.hpp"
#include "form_query.hpp"
#include "record_choice.hpp"

#include <unistd.h>

#include <iostream>

namespace stowbench::cli {

// Picks the record with chooseRecord, asks, then sends one DELETE built from the record's own
// fields rather than from the options.
int runDelete(const Invocation& invocation, Console& console) {
    const Result<Session> session = openSession(invocation);
    if (!session) {
        console.error(session.reason());
        return kExitUsage;
    }
    const bool ask = !invocation.has("yes");
    // Tested before any record is looked up, so a build job without --yes stops at once instead of
    // waiting for an answer.
    if (ask && ::isatty(STDIN_FILENO) != 1) {
        console.error("delete asks before it deletes, and standard input is no terminal: give --yes");
        return kExitUsage;
    }
    HttpClient client;
    const RecordChoice chosen = chooseRecord(client, *session, invocation, console);
    if (!chosen.record) return chosen.exitStatus;
    const StoredPackage& record = *chosen.record;
    // Used for the question and the final message only; the request names the file by `filename`.
    const std::string path = record.storedPath.empty() ? record.filename : record.storedPath;
    if (ask) {
        // Goes to standard error, so the question stays out of redirected output.
        std::cerr << "Delete " << path << " and its checksum file from " << session->server << "? [y/N] " << std::flush;
        std::string answer;
        std::getline(std::cin, answer);
        // Anything else, including a bare Enter or end of input, leaves the package alone and ends
        // with status 1.
        if (answer != "y" && answer != "Y" && answer != "yes") {
            console.note("nothing deleted");
            return kExitSomeFailed;
        }
    }
    QueryPairs pairs = {{"os", record.os}, {"package", record.package}, {"version", record.version}};
    // Only linux records are told apart by distribution and release.
    if (record.os == "linux") {
        pairs.emplace_back("distro", record.distro);
        pairs.emplace_back("release", record.release);
    }
    pairs.emplace_back("filename", record.filename);
    HttpRequest request{.method = "DELETE", .url = session->server + "/packages?" + encodeFormQuery(pairs)};
    request.bearerToken = session->token;
    const HttpOutcome outcome = client.perform(request);
    if (!outcome.ok() || outcome.status() != 200) {
        console.error(failureText(outcome, *session));
        const int status = exitStatusOf(outcome);
        // An answer other than 200 may still map to kExitDone; it must not end as success, since
        // the deletion was not confirmed.
        return status == kExitDone ? kExitSomeFailed : status;
    }
    console.out("deleted " + path);
    return kExitDone;
}

}  // namespace stowbench::cli
