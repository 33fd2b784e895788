/*
 * Takes one upload apart as the multipart parser streams it. partBegin() picks the kind by the
 * part's name, partData() routes bytes by that kind, and partEnd() closes the package file and its
 * hash. complete() belongs after the last part: it validates what received_ has gathered and
 * commits it. Package bytes go to the staged file, and the other values are cut just above their
 * limits, so neither can fill the memory.
 */
#include "upload_receiver.hpp"

#include "checksum_line.hpp"
#include "service_error.hpp"

#include <system_error>

namespace stowbench {
namespace fs = std::filesystem;
namespace {

// Enough to tell an over-long value from a valid one and to quote it.
constexpr std::size_t kMaxTextValue = 1024;

// Appends to `text` what fits below `limit` (one byte over shows it was longer).
void appendCapped(std::string& text, std::string_view bytes, std::size_t limit) {
    // With a limit of 1024 and 1000 bytes held, 25 more are taken; at 1025 nothing is added.
    text.append(bytes.substr(0, limit + 1 - std::min(text.size(), limit + 1)));
}

}  // namespace

UploadReceiver::UploadReceiver(Repository& repository) : repository_(repository) {}

UploadReceiver::~UploadReceiver() = default;

Result<void> UploadReceiver::partBegin(const PartHeaders& headers) {
    if (!received_.parts.insert(headers.name).second) {
        return Failure{"part \"" + headers.name + "\" appears more than once"};
    }
    current_ = headers.name;
    if (headers.name == kPackageFilePart) {
        kind_ = Kind::PackageFile;
        package_ = repository_.stageUpload();
        packageOpen_ = true;
    } else if (headers.name == kChecksumFilePart) {
        kind_ = Kind::ChecksumFile;
    } else if (isUploadTextField(headers.name)) {
        kind_ = Kind::Text;
        // Creates the entry even if no data follows, so an empty field differs from an absent one.
        received_.texts[headers.name];
    } else {
        return Failure{"unexpected part \"" + headers.name + "\""};
    }
    return {};
}

Result<void> UploadReceiver::partData(std::string_view bytes) {
    switch (kind_) {
        case Kind::PackageFile:
            // File, hash and size must see the same bytes, or the sum and size would describe
            // other content than the file.
            package_->write(bytes);
            hash_.update(bytes);
            received_.packageSize += bytes.size();
            break;
        case Kind::ChecksumFile:
            appendCapped(received_.checksumText, bytes, kMaxChecksumFileBytes);
            break;
        case Kind::Text:
            appendCapped(received_.texts[current_], bytes, kMaxTextValue);
            break;
    }
    return {};
}

Result<void> UploadReceiver::partEnd() {
    if (kind_ == Kind::PackageFile) {
        package_->finish();
        packageOpen_ = false;
        received_.packageSha256 = hash_.finishHex();
    }
    kind_ = Kind::Text;
    current_.clear();
    return {};
}

PackageRecord UploadReceiver::complete() {
    if (packageOpen_) throw ServiceError(400, "the file part never ended");
    // package_ is null when no file part came, so validateUpload() must refuse such an upload
    // before *package_ is used below.
    PackageRecord record = valueOrThrow(validateUpload(received_), 400);
    record.addedAt = utcTimestamp();
    repository_.commitUpload(record, *package_, received_.checksumText);
    return record;
}

}  // namespace stowbench
