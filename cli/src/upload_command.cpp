// stowbench upload: each file described as the window's queue describes it,
// the options over that, then sent with the core's upload, N at a time.

#include "checksum_file.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "file_description.hpp"
#include "folder_files.hpp"
#include "package_upload.hpp"
#include "record_json.hpp"
#include "record_lookup.hpp"
#include "retry_delay.hpp"
#include "sha256_stream.hpp"
#include "unique_fd.hpp"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

namespace stowbench::cli {

namespace {

// Filled in by plan before the workers start and only read after that. A file with a problem stays
// in the list, so it is reported and counted like the others but not sent.
struct PlannedFile {
    std::string path;
    std::string name;
    std::uint64_t size = 0;
    UploadMetadata metadata;
    std::string source;   // where the values came from
    std::string problem;  // why it cannot be sent, if it cannot
};

// The order matters: the values index kNames in fileJson and counts in runUpload, where 0 is
// uploaded, 1 skipped, 2 failed and 3 would-upload.
enum class Outcome { Uploaded, Skipped, Failed, WouldUpload };

// What became of one planned file, kept at the same index as its PlannedFile. exitStatus leaves
// kExitDone only for a failed file, and runUpload weighs these values to choose its own status.
struct FileResult {
    Outcome outcome = Outcome::Failed;
    int exitStatus = kExitDone;
    std::string message;
    std::optional<StoredPackage> record;
    std::string sha256;
};

// Cuts blanks from both ends; text of blanks alone becomes empty, which plan then treats as
// missing. For "  1.2 \n" the first kept index is 2 and the last 4, so 3 characters remain.
std::string trimmed(std::string text) {
    constexpr const char* kBlank = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(kBlank);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Works out what would be sent for one path: values read from the file, then the options over
// them, then the checks. It returns no failure of its own; the first check that fails fills
// `problem`, and the worker that takes the file reports it.
PlannedFile plan(const std::string& path, const Invocation& invocation) {
    PlannedFile file;
    file.path = path;
    file.name = std::filesystem::path(path).filename().string();
    std::error_code error;
    file.size = std::filesystem::file_size(path, error);
    // A link named on the command line is read where it leads; its own name is the one sent.
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    // By now `error` holds the result of canonical, not of file_size. A path that cannot be
    // resolved is described as it was given.
    const PackageDescription description = describeFile(error ? path : resolved.string(), file.name);
    const PackageMetadata& read = description.metadata;
    // These go in by position, and all five are text, so a changed field order in UploadMetadata
    // would mix them up without a type error.
    file.metadata = {read.os, read.packageName, read.version, read.distro, read.release};
    file.source = description.source == MetadataSource::Package    ? "the package"
                  : description.source == MetadataSource::FileName ? "the file name"
                                                                   : "the options";
    // The pointers lead into file.metadata, so an option overwrites the value in place. Trimming
    // follows for read and given values alike, and an option made of blanks therefore ends up as
    // missing.
    for (const auto& [option, target] :
         {std::pair{"os", &file.metadata.os}, std::pair{"package", &file.metadata.packageName},
          std::pair{"version", &file.metadata.version}, std::pair{"distro", &file.metadata.distro},
          std::pair{"release", &file.metadata.release}}) {
        if (const auto given = invocation.value(option)) *target = *given;
        *target = trimmed(*target);
    }
    // Distribution and release have a meaning for linux alone. Cleared here, they stay out of a
    // windows upload and out of the query that looks for its stored twin.
    if (file.metadata.os != "linux") {
        file.metadata.distro.clear();
        file.metadata.release.clear();
    }
    const auto missing = [&](const char* what, const char* option) {
        file.problem = "no " + std::string(what) + " known for " + file.name + ": give --" + option;
    };
    // One message per file, for the first gap found. A linux file with package, version and distro
    // but no release gets through to the last test and is told to give --release.
    if (file.metadata.os.empty()) {
        missing("operating system", "os");
    } else if (file.metadata.os != "linux" && file.metadata.os != "windows") {
        file.problem = "the operating system must be linux or windows, not " + file.metadata.os;
    } else if (file.metadata.packageName.empty()) {
        missing("package name", "package");
    } else if (file.metadata.version.empty()) {
        missing("version", "version");
    } else if (file.metadata.os == "linux" && file.metadata.distro.empty()) {
        missing("distribution", "distro");
    } else if (file.metadata.os == "linux" && file.metadata.release.empty()) {
        missing("release", "release");
    }
    return file;
}

// The place a record is named by in messages. Linux has two more levels: debian, 12, tool, 1.0 and
// tool.deb give "linux/debian/12/tool/1.0/tool.deb", where windows would give
// "windows/tool/1.0/tool.deb".
std::string recordPath(const UploadMetadata& m, const std::string& name) {
    return m.os == "linux" ? "linux/" + m.distro + "/" + m.release + "/" + m.packageName + "/" + m.version + "/" + name
                           : "windows/" + m.packageName + "/" + m.version + "/" + name;
}

// Hashes the local file so that sameOrConflict can compare it with a stored record; each step that
// can fail returns its reason with the path or the cause in it.
Result<std::string> sha256Of(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return Failure{"cannot open " + path + ": " + std::strerror(errno)};
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    if (error) return Failure{"cannot read the size of " + path + ": " + error.message()};
    // A default stop_token has no source behind it, so nothing can request a stop of this hash.
    const Result<Sha256Digest> digest = sha256OfFile(fd.get(), size, path, std::stop_token{});
    if (!digest) return Failure{digest.reason()};
    return toHex(*digest);
}

// The record already stored under this file's name, if there is one.
std::optional<StoredPackage> storedTwin(const std::vector<StoredPackage>& records, const PlannedFile& file) {
    // Version and name are enough here because the callers' query has already fixed system,
    // package, distro and release.
    const auto found = std::find_if(records.begin(), records.end(), [&](const StoredPackage& r) {
        return r.version == file.metadata.version && r.filename == file.name;
    });
    if (found == records.end()) return std::nullopt;
    return *found;
}

// Carries one file through lookup, upload and retries. A single Uploader serves all the workers:
// it holds no state of a transfer, only references and the retry count, and each worker passes in
// its own HttpClient. The objects referred to must outlive it.
class Uploader {
public:
    Uploader(const Invocation& invocation, Console& console, const Session& session, int retries)
        : invocation_(invocation), console_(console), session_(session), retries_(retries) {}

    // Returns the final result for one file after as many attempts as retries_ allows. While an
    // attempt runs its bytes show up in sentBytes; they are taken out again when it ends, and the
    // caller then adds the file's full size to doneBytes.
    FileResult send(HttpClient& client, const PlannedFile& file, std::atomic<std::uint64_t>& sentBytes) {
        FileResult result;
        if (invocation_.has("skip-existing")) {
            // With skip-existing a failed lookup fails the file, since uploading without an answer
            // would ignore the option. A twin ends the matter here too: skipped for equal bytes,
            // failed for different ones.
            const RecordsOrFailure listed =
                listRecords(client, session_,
                            {file.metadata.os, file.metadata.packageName, file.metadata.distro, file.metadata.release});
            if (listed.failed) return failed(*listed.failed);
            if (!listed.parseError.empty()) return failedWith(kExitSomeFailed, listed.parseError);
            if (const auto twin = storedTwin(listed.records, file)) return sameOrConflict(file, *twin);
        }
        // attempt starts at 0, so retries_ = 2 allows three sends and retries_ = 0 allows one.
        for (int attempt = 0;; ++attempt) {
            std::uint64_t counted = 0;
            HttpHandlers handlers;
            handlers.onProgress = [&](const HttpProgress& progress) {
                // progress.sent is a running total for this attempt, so only its growth is added:
                // reports of 100 and then 250 add 100 and 150. Testing for growth first keeps the
                // unsigned difference from wrapping.
                if (progress.sent > counted) {
                    sentBytes += progress.sent - counted;
                    counted = progress.sent;
                }
            };
            const HttpOutcome outcome = sendPackage(client,
                                                    {.serverUrl = session_.server,
                                                     .token = session_.token,
                                                     .path = file.path,
                                                     .fileName = file.name,
                                                     .metadata = file.metadata},
                                                    handlers);
            // Taken back after success as well as failure. A failed attempt sends its bytes again,
            // and a finished file is counted through doneBytes, so leaving them in would count
            // them twice.
            sentBytes -= counted;
            if (outcome.ok() && outcome.status() == 201) {
                result.outcome = Outcome::Uploaded;
                // The 201 alone makes it an upload; if the record in the answer cannot be read,
                // the result just lacks the record and its SHA-256.
                const Result<StoredPackage> record = parseStoredRecord(outcome.body);
                if (record) {
                    result.record = *record;
                    result.sha256 = record->sha256;
                }
                result.message = "uploaded " + file.path + " as " + recordPath(file.metadata, file.name);
                return result;
            }
            // An earlier attempt that broke off may have been stored after all.
            if (attempt > 0 && outcome.ok() && outcome.status() == 409) {
                // A 409 on the first attempt skips this lookup and is reported as the failure it
                // is. On a later one the stored record is fetched and its hash compared with the
                // file.
                const RecordsOrFailure listed = listRecords(
                    client, session_,
                    {file.metadata.os, file.metadata.packageName, file.metadata.distro, file.metadata.release});
                // If the listing failed or holds no twin, the 409 goes on to the test below, where
                // a 4xx is not worth retrying and becomes the result.
                if (const auto twin = listed.failed ? std::nullopt : storedTwin(listed.records, file)) {
                    FileResult same = sameOrConflict(file, *twin);
                    // Equal bytes come back as Skipped, but this run did send them, so the file is
                    // reported as uploaded. A conflict is returned unchanged.
                    if (same.outcome == Outcome::Skipped) {
                        same.outcome = Outcome::Uploaded;
                        same.message = "uploaded " + file.path + " as " + recordPath(file.metadata, file.name) +
                                       " (stored by an earlier attempt)";
                    }
                    return same;
                }
            }
            if (attempt >= retries_ || !worthRetrying(outcome)) return failed(outcome);
            // retryDelay counts attempts from 1, hence the + 1: the first failure waits 500 ms
            // unless the server's Retry-After asks for longer.
            const auto delay = retryDelay(attempt + 1, outcome.head.header("Retry-After"));
            console_.note(file.name + ": " + failureText(outcome, session_) + "; trying again in " +
                          std::to_string(delay.count()) + " ms (" + std::to_string(attempt + 1) + " of " +
                          std::to_string(retries_) + ")");
            // Holds up this worker alone; the others go on taking files.
            std::this_thread::sleep_for(delay);
        }
    }

private:
    FileResult failed(const HttpOutcome& outcome) const {
        return failedWith(exitStatusOf(outcome), failureText(outcome, session_));
    }

    // Maps kExitDone to kExitSomeFailed, which matters for an answer such as 200: send wants 201,
    // yet exitStatusOf calls any 2xx done.
    static FileResult failedWith(int status, std::string message) {
        FileResult result;
        result.outcome = Outcome::Failed;
        result.exitStatus = status == kExitDone ? kExitSomeFailed : status;
        result.message = std::move(message);
        return result;
    }

    // Decides by SHA-256 whether the stored record is this very file. A record without a hash
    // proves nothing and counts as a conflict. The hashes are compared as text, so both sides must
    // write the hex digits alike.
    static FileResult sameOrConflict(const PlannedFile& file, const StoredPackage& twin) {
        const Result<std::string> mine = sha256Of(file.path);
        if (!mine) return failedWith(kExitSomeFailed, mine.reason());
        if (twin.sha256.empty() || *mine != twin.sha256) {
            return failedWith(kExitSomeFailed,
                              recordPath(file.metadata, file.name) + " is already stored with other bytes (SHA-256 " +
                                  (twin.sha256.empty() ? "not given" : twin.sha256) + ", this file " + *mine + ")");
        }
        FileResult result;
        result.outcome = Outcome::Skipped;
        result.record = twin;
        result.sha256 = *mine;
        result.message = "skipped " + file.path + ": already stored as " + recordPath(file.metadata, file.name);
        return result;
    }

    const Invocation& invocation_;
    Console& console_;
    const Session& session_;
    const int retries_;
};

// Builds the line printed for a file under --json. The ordered type keeps the keys in the order
// they are added here.
nlohmann::ordered_json fileJson(const PlannedFile& file, const FileResult& result) {
    static constexpr const char* kNames[] = {"uploaded", "skipped", "failed", "would-upload"};
    nlohmann::ordered_json json = {
        {"file", file.path}, {"status", kNames[static_cast<int>(result.outcome)]}, {"os", file.metadata.os}};
    if (file.metadata.os == "linux") {
        json["distro"] = file.metadata.distro;
        json["release"] = file.metadata.release;
    }
    json["package"] = file.metadata.packageName;
    json["version"] = file.metadata.version;
    json["filename"] = file.name;
    json["size"] = file.size;
    json["metadata_from"] = file.source;
    // Keys from here on appear only when there is something to say, so a reader of the output must
    // allow for their absence.
    if (!result.sha256.empty()) json["sha256"] = result.sha256;
    if (result.record && !result.record->storedPath.empty()) json["stored_path"] = result.record->storedPath;
    if (result.outcome == Outcome::Failed) json["error"] = result.message;
    return json;
}

// Works in whole tenths and cuts instead of rounding: 1600000 bytes give 16000000 / 1048576 = 15
// tenths, shown as "1.5 MiB".
std::string megabytes(std::uint64_t bytes) {
    const std::uint64_t tenths = bytes * 10 / (1024 * 1024);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

}  // namespace

// Checks the options, plans every file on this thread, lets the workers send them, then sums up.
// Usage errors return before the paths are expanded; after that, one bad file does not stop the
// rest.
int runUpload(const Invocation& invocation, Console& console) {
    const bool json = invocation.has("json");
    const bool dryRun = invocation.has("dry-run");
    const Result<int> retries = countOption(invocation, "retries", 0, 0, 100);
    const Result<int> jobs = countOption(invocation, "jobs", 1, 1, 64);
    for (const auto* count : {&retries, &jobs}) {
        if (!*count) {
            console.error(count->reason());
            return kExitUsage;
        }
    }
    if (invocation.operands.empty()) {
        console.error("upload needs at least one FILE or DIR");
        return kExitUsage;
    }
    // A dry run sends nothing, so it leaves the token and the keyring alone; the server address is
    // still checked because the messages show it.
    Result<Session> session = dryRun ? openSession(invocation, false) : openSession(invocation);
    if (!session) {
        console.error(session.reason());
        return kExitUsage;
    }

    const FolderFiles chosen = expandChosenPaths(invocation.operands, NamedLinks::Follow);
    int worst = kExitDone;
    // Paths that could not be taken are reported now and make the final status at least
    // kExitSomeFailed, while the remaining files are still handled.
    for (const SkippedPath& skipped : chosen.skipped) {
        console.error(skipped.path + ": " + skipped.reason);
        worst = kExitSomeFailed;
    }
    std::vector<PlannedFile> files;
    for (const std::string& path : chosen.files) {
        // A checksum file is made for every upload; one lying beside its
        // package (a download's) is not a package of its own.
        if (path.ends_with(std::string(kChecksumSuffix))) {
            console.note("skipped " + path + ": a checksum file");
            continue;
        }
        files.push_back(plan(path, invocation));
    }
    // Skipped paths have had their own messages, so this one is for the case where nothing was
    // found or checksum files were all there was.
    if (files.empty() && chosen.skipped.empty()) {
        console.error("no files to upload");
        return kExitSomeFailed;
    }

    // Full size from the start: the elements do not move, and each worker writes only the slot
    // whose index it drew, so the results need no lock.
    std::vector<FileResult> results(files.size());
    std::uint64_t totalBytes = 0;
    // Files with a problem are included, matching the doneBytes added for them later, so the bar
    // can still reach its end.
    for (const PlannedFile& file : files) totalBytes += file.size;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::atomic<std::uint64_t> doneBytes{0};
    std::atomic<std::uint64_t> sentBytes{0};
    Uploader uploader(invocation, console, *session, *retries);

    // Runs on the worker that finished the file, so lines come in order of completion, not of the
    // command line. Under --json failures go to standard output as well, one object a line.
    const auto report = [&](std::size_t index) {
        const FileResult& result = results[index];
        if (json) {
            console.out(fileJson(files[index], result).dump());
        } else if (result.outcome == Outcome::Failed) {
            console.error(files[index].path + ": " + result.message);
        } else {
            console.out(result.message);
        }
    };
    // The loop each worker runs. The HttpClient is its own, because a libcurl handle must not be
    // used by two threads at once, and it serves all the files this worker takes.
    const auto work = [&] {
        HttpClient client;
        // The atomic increment hands out each index once; a worker that draws one past the end is
        // finished.
        for (std::size_t index = next++; index < files.size(); index = next++) {
            const PlannedFile& file = files[index];
            FileResult& result = results[index];
            // The problem is tested before the dry run, so a dry run shows which files could not
            // be sent instead of promising them.
            if (!file.problem.empty()) {
                result.outcome = Outcome::Failed;
                result.exitStatus = kExitSomeFailed;
                result.message = file.problem;
            } else if (dryRun) {
                result.outcome = Outcome::WouldUpload;
                const UploadMetadata& m = file.metadata;
                result.message = "would upload " + file.path + " (" + std::to_string(file.size) + " bytes) to " +
                                 session->server + "/packages/upload as " + recordPath(m, file.name) +
                                 " with its checksum file " + checksumFileName(file.name) + "; os=" + m.os +
                                 (m.os == "linux" ? " distro=" + m.distro + " release=" + m.release : "") +
                                 " package=" + m.packageName + " version=" + m.version + ", read from " + file.source;
            } else {
                result = uploader.send(client, file, sentBytes);
            }
            // Added for failed files too: this counts files dealt with, and send has already taken
            // its own share out of sentBytes.
            doneBytes += file.size;
            ++finished;
            report(index);
        }
    };
    std::atomic<bool> running{true};
    std::thread progress;
    // No progress thread without a terminal on standard error, nor for a dry run.
    if (console.errorIsTerminal() && !dryRun) {
        progress = std::thread([&] {
            while (running.load()) {
                // The clamp keeps the bar within 100% should the bytes sent exceed the planned
                // sizes.
                const std::uint64_t shown = std::min<std::uint64_t>(totalBytes, doneBytes.load() + sentBytes.load());
                // With nothing but empty files the total is 0, which shows as 100% and avoids
                // dividing by it.
                const int percent = totalBytes ? static_cast<int>(shown * 100 / totalBytes) : 100;
                // One mark for every 4 percent: 50% gives 12 of the 25 places, and resize fills
                // the rest with dots.
                std::string bar(static_cast<std::size_t>(percent / 4), '#');
                bar.resize(25, '.');
                console.progress("[" + bar + "] " + std::to_string(percent) + "% " + std::to_string(finished.load()) +
                                 "/" + std::to_string(files.size()) + " files, " + megabytes(shown) + " of " +
                                 megabytes(totalBytes));
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    {
        // Leaving this block destroys the jthreads, which joins them. After it all results are
        // written and can be read without a lock.
        std::vector<std::jthread> workers;
        // No more threads than files: 64 jobs for 3 files start 3. An empty list still starts one,
        // which finds no index and returns.
        const int count = std::min<int>(*jobs, static_cast<int>(std::max<std::size_t>(files.size(), 1)));
        for (int i = 0; i < count; ++i) workers.emplace_back(work);
    }
    // The order counts: the progress thread has to be gone before its line is wiped, or it could
    // draw the line again. It may take up to one 200 ms sleep to notice.
    running.store(false);
    if (progress.joinable()) progress.join();
    console.endProgress();

    std::size_t counts[4] = {};
    bool notAllowed = false;
    bool unreachable = false;
    for (const FileResult& result : results) {
        ++counts[static_cast<int>(result.outcome)];
        notAllowed = notAllowed || result.exitStatus == kExitNotAllowed;
        unreachable = unreachable || result.exitStatus == kExitUnreachable;
    }
    // Paths skipped during expansion never got a FileResult, so they are added to the failures by
    // hand.
    const std::string summary =
        dryRun ? std::to_string(counts[3]) + " would be uploaded, " + std::to_string(counts[2]) + " cannot be"
               : std::to_string(counts[0]) + " uploaded, " + std::to_string(counts[1]) + " skipped, " +
                     std::to_string(counts[2] + chosen.skipped.size()) + " failed";
    // Goes to standard error, which keeps the output of --json free of anything but its objects.
    console.note(summary);
    // A refusal for lack of permission outranks the rest. Unreachable is returned only if no file
    // was uploaded or skipped: with 3 uploaded and 1 unreachable, counts[2] is 1 and the status is
    // kExitSomeFailed.
    if (notAllowed) return kExitNotAllowed;
    if (unreachable && counts[0] + counts[1] == 0) return kExitUnreachable;
    if (counts[2] > 0) return kExitSomeFailed;
    return worst;
}

}  // namespace stowbench::cli
