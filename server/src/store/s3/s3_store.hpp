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
    S3Store(const S3Config& config, S3Location location,
            std::chrono::seconds leftoverAge = std::chrono::hours(24));

    [[nodiscard]] std::unique_ptr<StagedUpload> stage() override;
    void place(const PackageRecord& record, StagedUpload& package, std::string_view checksumText) override;
    void unplace(const PackageRecord& record) noexcept override;
    // Objects need no settling after a crash: one lands whole or not at
    // all, and a package object whose checksum never followed is left for
    // sync to report.
    void confirm(const PackageRecord&) noexcept override {}
    void recoverInterruptedPlacements(const std::function<bool(const PackageRecord&)>&) override {}
    [[nodiscard]] ScanResult scan(const std::vector<PackageRecord>& indexed) override;
    [[nodiscard]] Result<bool> packageExists(const PackageRecord& record) override;

private:
    [[nodiscard]] std::string keyOf(const PackageRecord& record, const std::string& name) const;
    [[nodiscard]] std::optional<std::string> verify(const ObjectCandidate& candidate, std::string& sha256);
    // Aborts the unfinished multipart uploads below the prefix begun before
    // `staleBefore`; says which, relative to the prefix.
    [[nodiscard]] std::vector<std::string> abortAbandonedUploads(std::int64_t staleBefore);

    S3Client client_;
    const S3Location location_;
    const std::chrono::seconds leftoverAge_;
};

}  // namespace stowbench
