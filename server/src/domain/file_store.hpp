#pragma once

#include "repository_layout.hpp"
#include "result.hpp"
#include "scan_result.hpp"
#include "stored_file.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

// The bytes of one package file on their way into the store, received
// before its place in the layout is known. Dropping it before the store
// placed it removes whatever it holds.
class StagedUpload {
public:
    virtual ~StagedUpload() = default;
    virtual void write(std::string_view bytes) = 0;
    // Every byte has arrived.
    virtual void finish() = 0;
};

// Where package files and their checksum files live, in the layout
// linux/<distro>/<release>/<package>/<version>/<file> and
// windows/<package>/<version>/<file>, each with <file>.checksum beside it.
class FileStore {
public:
    virtual ~FileStore() = default;

    [[nodiscard]] virtual std::unique_ptr<StagedUpload> stage() = 0;
    // Puts the staged file and the checksum text at the record's place,
    // both or neither. Throws ServiceError 409 when a file that no record
    // accounts for is already there. The caller holds the record's claim in
    // the index, so no other upload places the same record meanwhile.
    virtual void place(const PackageRecord& record, StagedUpload& package, std::string_view checksumText) = 0;
    // Takes back what place() put there, when the record could not be
    // committed after all.
    virtual void unplace(const PackageRecord& record) noexcept = 0;
    // The index has committed the record of what place() put there.
    virtual void confirm(const PackageRecord& record) noexcept = 0;
    // Settles uploads that a crash or kill cut off between place() and
    // confirm() or unplace(), before any request is served: an upload whose
    // record `isIndexed` keeps its files, any other loses those it placed.
    virtual void recoverInterruptedPlacements(const std::function<bool(const PackageRecord&)>& isIndexed) = 0;

    // Every verified package in the layout and every entry skipped, with the
    // reason. `indexed` are the records the index holds: a store may trust
    // those it finds unchanged instead of reading them again.
    [[nodiscard]] virtual ScanResult scan(const std::vector<PackageRecord>& indexed) = 0;
    // The record's file `name` (its package or its checksum file) opened
    // for reading; nothing when there is no such file.
    [[nodiscard]] virtual std::unique_ptr<StoredFile> open(const PackageRecord& record, const std::string& name) = 0;

    // Removing a record's two files goes around the commit that drops its
    // record: prepareRemoval() writes down what is to go before the commit,
    // completeRemoval() removes the files after it, abandonRemoval() forgets
    // it when the commit failed. What a crash leaves in between is settled
    // like an interrupted placement: files whose record is still indexed
    // stay, the others go.
    virtual void prepareRemoval(const PackageRecord& record) = 0;
    virtual void completeRemoval(const PackageRecord& record) noexcept = 0;
    virtual void abandonRemoval(const PackageRecord& record) noexcept = 0;

    // Whether the record's package file is there: false only when it is
    // provably gone (no such file), a failure with the reason when the store
    // cannot tell (an I/O error, a time-out, an engine out of reach).
    [[nodiscard]] virtual Result<bool> packageExists(const PackageRecord& record) = 0;
};

}  // namespace stowbench
