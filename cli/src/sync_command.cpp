// stowbench sync: the server scans its repository again.

#include "commands.hpp"
#include "exit_status.hpp"

#include <nlohmann/json.hpp>

namespace stowbench::cli {

// Posts without a body and reports the answer in one of three forms: JSON for --json, a line of
// counts for a JSON object, or the raw body for anything else.
int runSync(const Invocation& invocation, Console& console) {
    const Result<Session> session = openSession(invocation);
    if (!session) {
        console.error(session.reason());
        return kExitUsage;
    }
    HttpClient client;
    HttpRequest request{.method = "POST", .url = session->server + "/packages/sync"};
    request.bearerToken = session->token;
    request.stallSeconds = 600;  // a scan of a large repository answers late
    const HttpOutcome outcome = client.perform(request);
    if (!outcome.ok() || outcome.status() < 200 || outcome.status() > 299) {
        console.error(failureText(outcome, *session));
        const int status = exitStatusOf(outcome);
        // A failure must not end with the success status, whatever exitStatusOf makes of the
        // outcome.
        return status == kExitDone ? kExitSomeFailed : status;
    }
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // the branches below test for.
    const nlohmann::json report = nlohmann::json::parse(outcome.body, nullptr, false);
    if (invocation.has("json")) {
        // A body that is not JSON is wrapped as the string under "answer", so a script reading
        // --json still gets an object.
        console.out(report.is_discarded() ? nlohmann::json{{"answer", outcome.body}}.dump() : report.dump());
        return kExitDone;
    }
    if (!report.is_object()) {
        console.out("Sync completed:\n" + outcome.body);
        return kExitDone;
    }
    // A count that is absent or not a number prints as 0 instead of failing a sync that has
    // already been done.
    const auto count = [&](const char* name) {
        const auto found = report.find(name);
        return found != report.end() && found->is_number() ? found->dump() : std::string("0");
    };
    console.out("Sync completed. Scanned: " + count("scanned_packages") + ", Inserted: " + count("inserted_packages"));
    return kExitDone;
}

}  // namespace stowbench::cli
