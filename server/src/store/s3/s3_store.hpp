#pragma once

#include "file_store.hpp"
#include "s3_client.hpp"
#include "s3_location.hpp"
#include "s3_scan.hpp"

#include <chrono>

namespace stowbench {

// Package files as objects in an S3-compatible store, keyed like the
// folder layout below an optional prefix, so that any number of servers
// can share them. An upload streams into a multipart upload under the
// prefix's .stowbench/incoming/ while it arrives (its place in the layout
// is known only at its end) and is copied into place on the store's side;
// a small one goes into place in a single PUT.
class S3Store : public FileStore {
public:
    // Throws S3Error naming the problem when the bucket cannot be used with
    // these credentials.
    // Uploads abandoned for `leftoverAge` (by a server that died) are
    // removed by a sync; younger ones may still be on their way on another
    // server.
    S3Store(const S3Config& config, S3Location location, std::chrono::seconds leftoverAge = std::chrono::hours(24));

    [[nodiscard]] std::unique_ptr<StagedUpload> stage() override;
    void place(const PackageRecord& record, StagedUpload& package, std::string_view checksumText) override;
    void unplace(const PackageRecord& record) noexcept override;
    // Drops the record's intent: its objects are accounted for.
    void confirm(const PackageRecord& record) noexcept override;
    // Other servers may be placing uploads right now, so an intent is
    // settled later: by the next upload of its record, which holds the
    // record's claim, or by a sync once it is older than `leftoverAge`.
    // Removals cut off after their record went are finished at start: their
    // record is gone, so no server needs those objects any longer.
    void recoverInterruptedPlacements(const std::function<bool(const PackageRecord&)>& isIndexed) override;
    [[nodiscard]] ScanResult scan(const std::vector<PackageRecord>& indexed) override;
    [[nodiscard]] Result<bool> packageExists(const PackageRecord& record) override;
    [[nodiscard]] std::unique_ptr<StoredFile> open(const PackageRecord& record, const std::string& name) override;
    // A removal writes an intent of its own below .stowbench/removing/,
    // naming the record, before its record goes: a removal cut off after
    // that is finished at the next start or by a sync, and a sync never
    // indexes the objects of such a record again.
    void prepareRemoval(const PackageRecord& record) override;
    void completeRemoval(const PackageRecord& record) noexcept override;
    void abandonRemoval(const PackageRecord& record) noexcept override;

private:
    [[nodiscard]] std::string removalIntentKey(const std::string& stored) const;
    // The removal intents below the prefix: their keys and the stored paths
    // they name (an unreadable one names nothing).
    [[nodiscard]] std::vector<std::pair<S3ObjectEntry, std::string>> removalIntents();
    [[nodiscard]] std::string keyOf(const PackageRecord& record, const std::string& name) const;
    // The key of the intent object that an upload of `record` writes before
    // its first object goes into place: one per record, holding its stored
    // path, so that a kill between the objects and the commit leaves enough
    // behind to take them back.
    [[nodiscard]] std::string intentKey(const PackageRecord& record) const;
    // Removes the package and checksum objects at `stored` (a stored path)
    // and then the intent that named them.
    void takeBack(const std::string& stored, const std::string& intent);
    // The candidate's SHA-256 once its checksum object vouches for it, or
    // why it does not.
    [[nodiscard]] Result<std::string> verifiedDigest(const ObjectCandidate& candidate);
    // Aborts the unfinished multipart uploads below the prefix begun before
    // `staleBefore`; says which, relative to the prefix.
    [[nodiscard]] std::vector<std::string> abortAbandonedUploads(std::int64_t staleBefore);

    S3Client client_;
    const S3Location location_;
    const std::chrono::seconds leftoverAge_;
};

}  // namespace stowbench
