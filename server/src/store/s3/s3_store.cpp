/*
 * Keeps packages as objects in an S3 bucket, where no single request can move a package and its
 * checksum together. Each placement or removal therefore first writes an intent object holding the
 * record's path, then changes the objects, and deletes the intent last. If the server stops in
 * between, the remaining intent tells a later upload, start or scan what to finish or undo.
 * Uploads go from stage() through place() to confirm() or unplace(), and removals from
 * prepareRemoval() to completeRemoval() or abandonRemoval(). The index decides which way a
 * leftover intent is settled: objects of an indexed record stay.
 */
#include "s3_store.hpp"

#include "checksum_line.hpp"
#include "engine_unavailable.hpp"
#include "path_segment.hpp"
#include "random_name.hpp"
#include "s3_scan.hpp"
#include "s3_stored_file.hpp"
#include "s3_upload_stream.hpp"
#include "scan_rules.hpp"
#include "service_error.hpp"
#include "sha256.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

namespace stowbench {
namespace {

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whether `stored` is a package's place in the layout, as an intent names
// it: linux/<distro>/<release>/<package>/<version>/<file> or
// windows/<package>/<version>/<file>, every segment a safe name.
bool isLayoutPath(std::string_view stored) {
    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        const std::size_t slash = stored.find('/', start);
        segments.push_back(stored.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // Any other tree gets depth 0, which no path matches because there is at least one segment.
    // This check matters because the text is read from the bucket and then decides which objects
    // are deleted.
    const std::size_t depth = segments[0] == "linux" ? 6 : segments[0] == "windows" ? 4 : 0;
    return segments.size() == depth && std::all_of(segments.begin() + 1, segments.end(), [](std::string_view s) {
               return static_cast<bool>(checkSegment(s));
           });
}

// An upload in progress, written through a stream to its staging key. The bytes are counted here
// because place() must give the copy request the size of the source.
class StagedObject : public StagedUpload {
public:
    StagedObject(S3Client& client, std::string key) : stream_(client, std::move(key)) {}
    void write(std::string_view bytes) override {
        stream_.write(bytes);
        size_ += bytes.size();
    }
    // Nothing is completed here, since place() chooses between sending the buffered bytes directly
    // and committing the stream.
    void finish() override {}
    [[nodiscard]] S3UploadStream& stream() { return stream_; }
    [[nodiscard]] std::uint64_t size() const { return size_; }

private:
    S3UploadStream stream_;
    std::uint64_t size_ = 0;
};

}  // namespace

S3Store::S3Store(const S3Config& config, S3Location location, std::chrono::seconds leftoverAge)
    : client_(config), location_(std::move(location)), leftoverAge_(leftoverAge) {
    client_.checkBucketAccess();
}

std::string S3Store::keyOf(const PackageRecord& record, const std::string& name) const {
    // generic_string() gives '/' separators on Windows too, as object keys need.
    return objectKey(location_, (versionFolder(record) / name).generic_string());
}

std::unique_ptr<StagedUpload> S3Store::stage() {
    // The time lets a later scan judge the upload's age, and the random part keeps uploads begun
    // in the same second apart.
    return std::make_unique<StagedObject>(client_, stagingKey(location_.prefix, unixNow(), randomHexName()));
}

std::string S3Store::intentKey(const PackageRecord& record) const {
    // Hashing the path gives a flat name of fixed length that is the same for the same record, so
    // place() finds an earlier intent with one request. The path can't be recovered from the hash,
    // which is why the intent's body holds it.
    Sha256 hash;
    hash.update(storedPath(record));
    return (location_.prefix.empty() ? "" : location_.prefix + "/") + std::string(kPlacingFolder) + hash.finishHex();
}

void S3Store::takeBack(const std::string& stored, const std::string& intent) {
    // The intent must go last. If an earlier delete throws, the intent survives and a later pass
    // can repeat the whole sequence; deleting it first could leave objects that nothing points to.
    // Placement and removal share this sequence and differ only in the intent they pass.
    client_.deleteObject(objectKey(location_, stored + std::string(kChecksumSuffix)));
    client_.deleteObject(objectKey(location_, stored));
    client_.deleteObject(intent);
}

void S3Store::place(const PackageRecord& record, StagedUpload& package, std::string_view checksumText) {
    // Accepts only an upload made by stage(); any other type throws std::bad_cast before the
    // bucket is touched.
    auto& staged = dynamic_cast<StagedObject&>(package);
    const std::string packageKey = keyOf(record, record.filename);
    const std::string checksumKey = keyOf(record, record.checksumFilename);
    const std::string folder = versionFolder(record).generic_string();
    const std::string intent = intentKey(record);
    // The caller holds the record's claim, so the upload that left this
    // intent is over: cut off between placing its objects and committing.
    if (client_.headObject(intent)) {
        std::cerr << "stowbench-server: took back the objects of an upload interrupted before it was indexed: "
                  << storedPath(record) << '\n';
        takeBack(storedPath(record), intent);
    }
    // Both existence checks come after the take-back, so leftovers of a cut-off upload don't count
    // as conflicts. They also come before the new intent and outside the try block, so a conflict
    // never leads to unplace(), which would delete the files already there.
    if (client_.headObject(packageKey)) {
        throw ServiceError(409, "a file already exists at " + folder + "/" + record.filename +
                                    " (not indexed; run a sync to index it)");
    }
    if (client_.headObject(checksumKey)) {
        throw ServiceError(409, "a file already exists at " + folder + "/" + record.checksumFilename);
    }
    S3UploadStream& stream = staged.stream();
    // A large upload is completed under its staging key first. If that fails, no intent has been
    // written and the final keys are untouched.
    if (!stream.fitsInOnePart()) stream.commit();
    // From here on a crash leaves a trace: the intent exists before the first object appears at
    // its final key.
    client_.putObject(intent, storedPath(record));
    try {
        if (stream.fitsInOnePart()) {
            // A small upload is still in memory, so it goes straight to its final key and needs no
            // copy.
            client_.putObject(packageKey, stream.buffered());
        } else {
            try {
                client_.copyObject(stream.key(), packageKey, staged.size());
            } catch (...) {
                // The staged copy is of no use after a failed copy. Should this delete throw as
                // well, its error replaces the first one, but the outer handler still takes the
                // placement back.
                client_.deleteObject(stream.key());
                throw;
            }
            client_.deleteObject(stream.key());
        }
        // The checksum goes last, so a package with its checksum beside it has been written
        // completely. The intent stays until confirm() removes it, because the record is not
        // committed yet.
        client_.putObject(checksumKey, checksumText);
    } catch (...) {
        // A write that failed may still have landed; no other upload
        // writes these keys while we hold the claim.
        unplace(record);
        throw;
    }
}

void S3Store::confirm(const PackageRecord& record) noexcept {
    try {
        // Call this only once the record is committed. Until then the intent is what lets an
        // interrupted placement be found and undone.
        client_.deleteObject(intentKey(record));
    } catch (const std::exception& e) {
        // Left behind, the intent is settled as kept: its record stands.
        std::cerr << "stowbench-server: could not remove " << intentKey(record) << ": " << e.what() << '\n';
    }
}

void S3Store::unplace(const PackageRecord& record) noexcept {
    try {
        // Errors are logged and not thrown, so place() can call this while handling a failure and
        // still rethrow the original one.
        takeBack(storedPath(record), intentKey(record));
    } catch (const std::exception& e) {
        // The intent stays whenever an object does: the next upload of the
        // record, or a sync a day later, takes them back.
        std::cerr << "stowbench-server: could not take back the objects of " << storedPath(record) << ": " << e.what()
                  << '\n';
    }
}

Result<bool> S3Store::packageExists(const PackageRecord& record) {
    try {
        // False means that the store answered and has no such object. Errors become a Failure, so
        // an outage can't be mistaken for a missing package.
        return client_.headObject(keyOf(record, record.filename)).has_value();
    } catch (const EngineUnavailable& e) {
        // The detail can't be reached through std::exception, so this type has its own handler
        // ahead of the general one.
        return Failure{std::string(e.what()) + " (" + e.detail() + ")"};
    } catch (const std::exception& e) {
        return Failure{e.what()};
    }
}

Result<std::string> S3Store::verifiedDigest(const ObjectCandidate& candidate) {
    const auto checksumText = [&]() -> Result<std::string> {
        std::string text;
        try {
            client_.getObject(candidate.checksumKey, [&](std::string_view bytes) {
                // The size is tested before appending, so the text never grows past the limit. The
                // throw ends the download and becomes a Failure in the handler below.
                if (text.size() + bytes.size() > kMaxChecksumFileBytes) {
                    throw std::runtime_error("larger than " + std::to_string(kMaxChecksumFileBytes) + " bytes");
                }
                text.append(bytes);
            });
        } catch (const std::exception& e) {
            return Failure{e.what()};
        }
        return text;
    };
    const auto packageDigest = [&]() -> Result<std::string> {
        Sha256 hash;
        try {
            // The package is hashed piece by piece as it arrives, so its whole content is never
            // collected here.
            client_.getObject(candidate.packageKey, [&](std::string_view bytes) { hash.update(bytes); });
        } catch (const std::exception& e) {
            return Failure{e.what()};
        }
        return hash.finishHex();
    };
    // The qualifier picks the free function; without it the name would find this member. Both
    // reads are handed over as callables, which leaves it to that function when to run them.
    return stowbench::verifiedDigest(candidate.record.filename, checksumText, packageDigest);
}

std::vector<std::string> S3Store::abortAbandonedUploads(std::int64_t staleBefore) {
    // Parts of an unfinished multipart upload don't show up in an object listing, so they need
    // this separate pass. It covers the store's whole prefix, not just the staging folder.
    const std::string below = location_.prefix.empty() ? "" : location_.prefix + "/";
    std::vector<S3MultipartUpload> abandoned;
    std::optional<std::string> keyMarker;
    std::optional<std::string> uploadIdMarker;
    do {
        // The two markers travel together, since one key can have several unfinished uploads and a
        // page may end between them.
        S3MultipartPage page = client_.listMultipartUploads(below, keyMarker, uploadIdMarker);
        for (S3MultipartUpload& upload : page.uploads) {
            // An upload without a known start time is left alone.
            if (upload.initiatedAt && *upload.initiatedAt < staleBefore) abandoned.push_back(std::move(upload));
        }
        keyMarker = page.nextKeyMarker;
        uploadIdMarker = page.nextUploadIdMarker;
    } while (keyMarker);
    std::vector<std::string> aborted;
    // Aborting starts only after the last page is read, so the listing isn't changed while it is
    // being paged through.
    for (const S3MultipartUpload& upload : abandoned) {
        client_.abortMultipartUpload(upload.key, upload.uploadId);
        aborted.push_back(upload.key.substr(below.size()) + " (unfinished upload " + upload.uploadId + ")");
    }
    return aborted;
}

std::unique_ptr<StoredFile> S3Store::open(const PackageRecord& record, const std::string& name) {
    std::string key = keyOf(record, name);
    // One request settles both whether the object exists and how large it is. A null result means
    // that it is absent; other errors leave as exceptions.
    const std::optional<std::uint64_t> size = client_.headObject(key);
    if (!size) return nullptr;
    return std::make_unique<S3StoredFile>(client_, std::move(key), *size);
}

std::string S3Store::removalIntentKey(const std::string& stored) const {
    // Same hash as for a placement intent but in another folder, so the two kinds can't be
    // confused. It takes the path as text because removalIntents() has only the intent's body to
    // check against.
    Sha256 hash;
    hash.update(stored);
    return (location_.prefix.empty() ? "" : location_.prefix + "/") + std::string(kRemovingFolder) + hash.finishHex();
}

void S3Store::prepareRemoval(const PackageRecord& record) {
    // This has to be written before the record leaves the index. Afterwards the intent is the only
    // sign that the objects still in the bucket are meant to go.
    client_.putObject(removalIntentKey(storedPath(record)), storedPath(record));
}

void S3Store::completeRemoval(const PackageRecord& record) noexcept {
    try {
        // Call this only after the record has left the index, since the package and its checksum
        // are deleted here.
        takeBack(storedPath(record), removalIntentKey(storedPath(record)));
    } catch (const std::exception& e) {
        // The intent stays whenever an object does: the next start, or a
        // sync, removes them.
        std::cerr << "stowbench-server: could not remove the objects of the deleted " << storedPath(record) << ": "
                  << e.what() << '\n';
    }
}

void S3Store::abandonRemoval(const PackageRecord& record) noexcept {
    try {
        // Only the intent goes; the package and its checksum stay because the record does.
        client_.deleteObject(removalIntentKey(storedPath(record)));
    } catch (const std::exception& e) {
        // Left behind, it is settled as kept: its record stands.
        std::cerr << "stowbench-server: could not remove the intent to delete " << storedPath(record) << ": "
                  << e.what() << '\n';
    }
}

std::vector<std::pair<S3ObjectEntry, std::string>> S3Store::removalIntents() {
    // The result pairs each intent object with the path it names. The path is left empty when the
    // text is no layout path or doesn't hash to the intent's own key.
    const std::string below = (location_.prefix.empty() ? "" : location_.prefix + "/") + std::string(kRemovingFolder);
    std::vector<std::pair<S3ObjectEntry, std::string>> intents;
    std::optional<std::string> continuation;
    do {
        S3ListPage page = client_.listObjects(below, continuation);
        for (S3ObjectEntry& object : page.objects) {
            std::string stored;
            try {
                client_.getObject(object.key, [&](std::string_view bytes) {
                    if (stored.size() + bytes.size() > 4096) throw std::runtime_error("larger than an intent");
                    stored.append(bytes);
                });
            } catch (const S3Error&) {
                continue;  // finished meanwhile
            }
            // Only an intent this server could have written names a record.
            if (!isLayoutPath(stored) || object.key != removalIntentKey(stored)) stored.clear();
            // An intent that names no record is still returned, so that scan() can drop it once it
            // is old.
            intents.emplace_back(std::move(object), std::move(stored));
        }
        continuation = page.nextContinuationToken;
    } while (continuation);
    return intents;
}

void S3Store::recoverInterruptedPlacements(const std::function<bool(const PackageRecord&)>& isIndexed) {
    // Only removal intents are handled here; placement intents are left to place() and scan(). An
    // intent whose record is no longer indexed belongs to a committed removal, which is finished
    // now.
    for (const auto& [intent, stored] : removalIntents()) {
        if (stored.empty()) continue;  // a sync drops it once it is old
        std::vector<std::string> segments;
        for (const auto& part : std::filesystem::path(stored)) segments.push_back(part.string());
        // The path has passed isLayoutPath(), so it has 4 or 6 parts and both the folder range and
        // the last element exist.
        const PackageRecord record =
            recordInVersionFolder(std::vector<std::string>(segments.begin(), segments.end() - 1), segments.back());
        // Still indexed: a removal under way on another server, or one cut
        // off before its commit; a sync settles the latter once it is old.
        if (isIndexed(record)) continue;
        std::cerr << "stowbench-server: finished the interrupted removal of " << stored << '\n';
        takeBack(stored, intent.key);
    }
}

ScanResult S3Store::scan(const std::vector<PackageRecord>& indexed) {
    std::vector<S3ObjectEntry> objects;
    std::optional<std::string> continuation;
    do {
        // The '/' after the prefix matters: a plain "pkgs" would also list keys below "pkgs-old/".
        S3ListPage page = client_.listObjects(location_.prefix.empty() ? "" : location_.prefix + "/", continuation);
        objects.insert(objects.end(), std::make_move_iterator(page.objects.begin()),
                       std::make_move_iterator(page.objects.end()));
        continuation = page.nextContinuationToken;
    } while (continuation);

    // One cutoff serves all kinds of leftovers. With the clock at 1700086400 and an age of 86400
    // seconds, anything from before 1700000000 is stale.
    const std::int64_t staleBefore = unixNow() - leftoverAge_.count();
    const ObjectScanPlan plan = planObjectScan(location_.prefix, objects, staleBefore);
    ScanResult result;
    // The extra 1 is the '/' after the prefix, so reported names are relative to the store's root.
    const std::size_t below = location_.prefix.empty() ? 0 : location_.prefix.size() + 1;
    for (const std::string& key : plan.staleStagingKeys) {
        client_.deleteObject(key);
        result.removedLeftovers.push_back(key.substr(below));
    }
    for (std::string& aborted : abortAbandonedUploads(staleBefore))
        result.removedLeftovers.push_back(std::move(aborted));

    // An indexed package of the same size was verified when it came in;
    // reading every object again on each sync would cost its whole size.
    std::map<std::string, const PackageRecord*> known;
    // The map points into `indexed`, which outlives it.
    for (const PackageRecord& record : indexed) known[storedPath(record)] = &record;
    std::set<std::string> whole;  // packages with their checksum object beside them
    for (const ObjectCandidate& candidate : plan.candidates) whole.insert(storedPath(candidate.record));
    for (const std::string& intent : plan.staleIntentKeys) {
        // An upload cut off long ago between placing its objects and its
        // commit. A whole package is indexed below like one put there by
        // hand; a package object without its checksum goes.
        std::string stored;
        try {
            client_.getObject(intent, [&](std::string_view bytes) {
                if (stored.size() + bytes.size() > 4096) throw std::runtime_error("larger than an intent");
                stored.append(bytes);
            });
        } catch (const S3Error&) {
            continue;  // gone meanwhile, taken back by an upload of its record
        }
        Sha256 named;
        named.update(stored);
        // The intent's key must end in the hash of its own text. Otherwise a changed or foreign
        // object could name some other package and have it deleted.
        const bool ours = isLayoutPath(stored) && intent.ends_with("/" + named.finishHex());
        // Objects are deleted only when the path is neither indexed nor a complete package. In the
        // other cases the intent alone goes, and so does one whose text doesn't match its key.
        if (!ours || known.contains(stored) || whole.contains(stored)) {
            client_.deleteObject(intent);
        } else {
            takeBack(stored, intent);
            result.removedLeftovers.push_back(stored + " (without its checksum file; its upload was cut off)");
        }
    }
    // A removal cut off after its record went: its objects go now, and are
    // not indexed again. One whose record stands is dropped once it is old.
    std::set<std::string> removed;
    for (const auto& [intent, stored] : removalIntents()) {
        // Age counts only for intents that name no record or whose record is still indexed.
        // Without a modification time they are kept.
        const bool stale = intent.modifiedAt && *intent.modifiedAt < staleBefore;
        if (!stored.empty() && !known.contains(stored)) {
            takeBack(stored, intent.key);
            removed.insert(stored);
            result.removedLeftovers.push_back(stored + " (deleted; its removal was cut off)");
        } else if (stale) {
            client_.deleteObject(intent.key);
        }
    }
    result.skipped = plan.skipped;
    for (const ObjectCandidate& candidate : plan.candidates) {
        PackageRecord record = candidate.record;
        // The candidates come from the listing made before these deletions, so a package removed
        // just now is still among them.
        if (removed.contains(storedPath(record))) continue;
        const auto found = known.find(storedPath(record));
        ++result.checked;
        // An indexed package of 100 bytes that is still listed with 100 keeps its digest without a
        // download; listed with 120 it is read and hashed again, as is one not indexed.
        if (found != known.end() && found->second->size == record.size) {
            record.sha256 = found->second->sha256;
        } else {
            ++result.hashed;
            const Result<std::string> digest = verifiedDigest(candidate);
            if (!digest) {
                // A package that can't be verified is reported and left out of the result, and the
                // scan goes on with the next one.
                result.skipped.push_back({storedPath(record), digest.reason()});
                continue;
            }
            record.sha256 = *digest;
        }
        result.packages.push_back(std::move(record));
    }
    return result;
}

}  // namespace stowbench
