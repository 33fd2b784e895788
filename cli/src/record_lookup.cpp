/*
 * Reads all records of one package by asking for page after page until the server names no next
 * one. It prints nothing: a failed request or an unreadable page is put into the result for the
 * caller to report.
 */
#include "record_lookup.hpp"

#include "form_query.hpp"

namespace stowbench::cli {

RecordsOrFailure listRecords(HttpClient& client, const Session& session, const RecordQuery& query) {
    RecordsOrFailure result;
    std::optional<std::string> after;
    for (;;) {
        QueryPairs pairs = {{"os", query.os}, {"package", query.package}};
        if (query.os == "linux") {
            if (!query.distro.empty()) pairs.emplace_back("distro", query.distro);
            if (!query.release.empty()) pairs.emplace_back("release", query.release);
        }
        // The limit is per page, not in total; `after` carries the previous page's marker and is
        // absent on the first request.
        pairs.emplace_back("limit", "1000");
        if (after) pairs.emplace_back("after", *after);
        HttpRequest request{.url = session.server + "/packages?" + encodeFormQuery(pairs)};
        request.bearerToken = session.token;
        HttpOutcome outcome = client.perform(request);
        if (!outcome.ok() || outcome.status() != 200) {
            // Records of earlier pages may remain in the result, so callers must test `failed` and
            // `parseError` before using them.
            result.failed = std::move(outcome);
            return result;
        }
        Result<PackageListPage> page = parsePackageList(outcome.body);
        if (!page) {
            result.parseError = page.reason();
            return result;
        }
        for (StoredPackage& record : page->packages) {
            // A server that names only the file still answered for this query.
            if (record.os.empty()) record.os = query.os;
            // Later code filters, prints and builds requests from these fields, so gaps are filled
            // from the query.
            if (record.package.empty()) record.package = query.package;
            if (record.distro.empty()) record.distro = query.distro;
            if (record.release.empty()) record.release = query.release;
            result.records.push_back(std::move(record));
        }
        if (!page->next) return result;
        after = page->next;
    }
}

}  // namespace stowbench::cli
