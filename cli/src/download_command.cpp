// stowbench download: one stored file to disk through the core's verified
// download (resumed, hashed while written, removed on a mismatch).

#include "commands.hpp"
#include "exit_status.hpp"
#include "record_choice.hpp"
#include "retry_delay.hpp"
#include "verified_download.hpp"

#include <filesystem>
#include <thread>

namespace stowbench::cli {

// Checks --retries and opens the session, picks the record, then hands the transfer to
// downloadVerified and maps its result to an exit status.
int runDownload(const Invocation& invocation, Console& console) {
    const Result<int> retries = countOption(invocation, "retries", 3, 0, 100);
    if (!retries) {
        console.error(retries.reason());
        return kExitUsage;
    }
    const Result<Session> session = openSession(invocation);
    if (!session) {
        console.error(session.reason());
        return kExitUsage;
    }
    HttpClient client;
    const RecordChoice chosen = chooseRecord(client, *session, invocation, console);
    if (!chosen.record) return chosen.exitStatus;
    const StoredPackage& record = *chosen.record;
    // --file may also name the record's checksum file, since chooseRecord matches either name. So
    // the requested name can differ from the record's own.
    const std::string fileName = invocation.value("file").value_or(record.filename);
    const bool isPackage = fileName == record.filename;

    std::filesystem::path destination = invocation.value("output").value_or(fileName);
    std::error_code ignored;
    // The error code overload does not throw; a path that does not exist yet counts as a file name
    // and is used as given.
    if (std::filesystem::is_directory(destination, ignored)) destination /= fileName;

    // The checksum comparison applies to the package alone, so --verify has no effect when the
    // checksum file itself is fetched.
    DownloadOptions options{.destination = destination, .verifyChecksumFile = isPackage && invocation.has("verify")};
    // The record's hash belongs to the package; expecting it of the checksum file would make that
    // download a mismatch.
    if (isPackage && !record.sha256.empty()) options.expectedSha256 = record.sha256;
    options.resumes = *retries;
    // Both callbacks hold references to locals of this function, which outlive the
    // downloadVerified call.
    options.beforeResume = [&](int attempt) {
        const auto delay = retryDelay(attempt, std::nullopt);
        console.note("the connection broke off; resuming in " + std::to_string(delay.count()) + " ms (" +
                     std::to_string(attempt) + " of " + std::to_string(*retries) + ")");
        std::this_thread::sleep_for(delay);
    };
    HttpHandlers handlers;
    handlers.onProgress = [&](const HttpProgress& progress) {
        // Without a known total there is no percentage to show.
        if (!progress.receiveTotal) return;
        // Multiplied before dividing: 50 of 200 bytes gives 25.
        const auto percent = progress.received * 100 / *progress.receiveTotal;
        console.progress(fileName + " " + std::to_string(percent) + "% of " + std::to_string(*progress.receiveTotal) +
                         " bytes");
    };
    const StoredFileRef ref{record.os, record.distro, record.release, record.package, record.version, fileName};
    const DownloadResult result = downloadVerified(client, session->server, session->token, ref, options, handlers);
    // Closes the progress display before the result or an error is printed.
    console.endProgress();
    switch (result.status) {
        case DownloadStatus::Done:
            console.out("downloaded " + destination.string() + " (" + std::to_string(result.bytes) +
                        " bytes, SHA-256 " + result.sha256 +
                        (options.verifyChecksumFile ? ", matches its checksum file" : "") + ")");
            return kExitDone;
        case DownloadStatus::Mismatch:
            console.error(result.error);
            return kExitSomeFailed;
        case DownloadStatus::Failed:
            break;
    }
    console.error(result.error);
    // A certificate failure counts as unreachable, status 4, as no usable connection came about.
    const bool noConnection = result.failure == HttpFailure::Unreachable || result.failure == HttpFailure::Certificate;
    if (result.fault == DownloadFault::Transport && noConnection) return kExitUnreachable;
    // The HTTP status is consulted only for these two faults; 401 or 403 then gives status 3, and
    // everything else ends as 1.
    const bool refused = result.fault == DownloadFault::Refused || result.fault == DownloadFault::ChecksumFile;
    if (refused && (result.httpStatus == 401 || result.httpStatus == 403)) return kExitNotAllowed;
    return kExitSomeFailed;
}

}  // namespace stowbench::cli
