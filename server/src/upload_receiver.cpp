/*
 * Takes in one package upload part by part and commits it once it proves consistent. For each part
 * the caller runs partBegin, partData as often as bytes arrive, then partEnd; complete() comes
 * after the last part. Package bytes go to a temporary file and through the hash in the same pass,
 * while the checksum text and the form fields stay in memory. Nothing is compared before
 * complete(), so the parts may come in any order.
 */
#include "upload_receiver.hpp"

#include "checksum_line.hpp"
#include "path_segment.hpp"
#include "service_error.hpp"

#include <fcntl.h>

#include <system_error>
#include <variant>

namespace stowbench {
namespace fs = std::filesystem;
namespace {

// Enough to tell an over-long value from a valid one and to quote it.
constexpr std::size_t kMaxTextValue = 1024;

// partBegin accepts these names as text parts, and validate() uses the set to tell fields that
// need a value from parts that need only have appeared.
const std::set<std::string> kTextFields = {"os",     "package", "version", "filename", "checksum_filename",
                                           "distro", "release"};

[[noreturn]] void badRequest(const std::string& message) { throw ServiceError(400, message); }

}  // namespace

// Only picks the two names, which share one random stem. The files are created later with O_EXCL,
// so a file already at that name makes the open fail instead of being overwritten.
UploadReceiver::UploadReceiver(Repository& repository) : repository_(repository) {
    const std::string stem = randomHexName();
    tempPackage_ = repository_.incoming() / (stem + ".part");
    tempChecksum_ = repository_.incoming() / (stem + ".checksum");
}

// The writer goes before the file it writes to. Errors are ignored because either file may never
// have been created.
UploadReceiver::~UploadReceiver() {
    packageWriter_.reset();
    std::error_code ignored;
    fs::remove(tempPackage_, ignored);
    fs::remove(tempChecksum_, ignored);
}

void UploadReceiver::partBegin(const PartHeaders& headers) {
    // Checked before anything is opened, so a second "file" part cannot reach the writer or the
    // hash of the first.
    if (!seen_.insert(headers.name).second) badRequest("part \"" + headers.name + "\" appears more than once");
    current_ = headers.name;
    if (headers.name == "file") {
        kind_ = Kind::PackageFile;
        packageWriter_ = std::make_unique<BufferedFileWriter>(
            openOrThrow(tempPackage_, O_WRONLY | O_CREAT | O_EXCL, 0644), tempPackage_);
    } else if (headers.name == "checksum_file") {
        kind_ = Kind::ChecksumFile;
    } else if (kTextFields.contains(headers.name)) {
        kind_ = Kind::Text;
        texts_[headers.name];
    } else {
        badRequest("unexpected part \"" + headers.name + "\"");
    }
}

void UploadReceiver::partData(std::string_view bytes) {
    switch (kind_) {
        case Kind::PackageFile:
            packageWriter_->write(bytes);
            hash_.update(bytes);
            packageSize_ += bytes.size();
            break;
        case Kind::ChecksumFile:
            // Keeps at most one byte more than the limit, so that a text over the limit still
            // differs from one exactly at it. With a limit of 10 and 8 bytes held, up to 3 more
            // are taken and the rest is dropped.
            checksumText_.append(
                bytes.substr(0, kMaxChecksumFileBytes + 1 - std::min(checksumText_.size(), kMaxChecksumFileBytes + 1)));
            break;
        case Kind::Text: {
            std::string& value = texts_[current_];
            // Bytes past the cap are dropped without an error here: with 1000 held, 24 more are
            // taken.
            value.append(bytes.substr(0, kMaxTextValue - std::min(value.size(), kMaxTextValue)));
            break;
        }
    }
}

// Clearing packageWriter_ is also how complete() knows that the file part ended. The digest is
// finished here, so validate() has one to compare only after this call.
void UploadReceiver::partEnd() {
    if (kind_ == Kind::PackageFile) {
        packageWriter_->flushAndSync();
        packageWriter_.reset();
        packageSha256_ = hash_.finishHex();
    }
    kind_ = Kind::Text;
    current_.clear();
}

// An empty value counts as missing, so a field sent without content is reported like one never
// sent.
std::optional<std::string> UploadReceiver::text(const std::string& name) const {
    const auto it = texts_.find(name);
    if (it == texts_.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

// Fills the record while checking it and throws at the first failed rule, so a caller must not use
// the record after a throw. The missing names are gathered first and reported together; the
// dereferences of text() below rely on that check.
void UploadReceiver::validate(PackageRecord& record) const {
    std::string missing;
    for (const char* name : {"os", "package", "version", "file", "checksum_file", "filename", "checksum_filename"}) {
        const bool present = kTextFields.contains(name) ? text(name).has_value() : seen_.contains(name);
        if (!present) missing += (missing.empty() ? "" : ", ") + std::string(name);
    }
    if (!missing.empty()) badRequest("missing required fields: " + missing);

    record.os = *text("os");
    if (record.os != "linux" && record.os != "windows") {
        badRequest("os must be \"linux\" or \"windows\", not \"" + record.os + "\"");
    }
    // For windows, distro and release are not read even when they were sent, which is why the
    // segment check below skips them.
    if (record.os == "linux") {
        if (!text("distro") || !text("release")) badRequest("distro and release are required for linux");
        record.distro = *text("distro");
        record.release = *text("release");
    }
    record.package = *text("package");
    record.version = *text("version");
    record.filename = *text("filename");
    record.checksumFilename = *text("checksum_filename");

    const std::pair<const char*, const std::string*> segments[] = {
        {"distro", &record.distro},   {"release", &record.release},   {"package", &record.package},
        {"version", &record.version}, {"filename", &record.filename}, {"checksum_filename", &record.checksumFilename}};
    for (const auto& [field, value] : segments) {
        if (record.os != "linux" && (std::string_view(field) == "distro" || std::string_view(field) == "release"))
            continue;
        if (const auto reason = unsafeSegmentReason(*value)) badRequest(std::string(field) + " " + *reason);
    }

    // For "tool.deb" the only accepted name is "tool.deb.checksum".
    const std::string expectedChecksumName = record.filename + std::string(kChecksumSuffix);
    if (record.checksumFilename != expectedChecksumName) {
        badRequest("checksum_filename must be the file name followed by \".checksum\": expected \"" +
                   expectedChecksumName + "\", got \"" + record.checksumFilename + "\"");
    }

    const auto parsed = parseChecksumFile(checksumText_);
    if (const auto* reason = std::get_if<std::string>(&parsed)) badRequest(*reason);
    const auto& line = std::get<ChecksumLine>(parsed);
    if (line.name != record.filename) {
        badRequest("checksum file names \"" + line.name + "\", not the uploaded file \"" + record.filename + "\"");
    }
    // The received digest was computed from the bytes as they arrived, not by reading the
    // temporary file back.
    if (line.digestHex != packageSha256_) {
        badRequest("checksum mismatch: the checksum file says " + line.digestHex +
                   " but the received file has SHA-256 " + packageSha256_);
    }
    record.sha256 = packageSha256_;
    record.size = packageSize_;
}

PackageRecord UploadReceiver::complete() {
    // The writer exists only between the begin and the end of the file part, so one still here
    // means the package was cut short.
    if (packageWriter_) badRequest("the file part never ended");
    PackageRecord record;
    validate(record);
    {
        // Written only after validation, so a refused upload never creates this file. The inner
        // scope ends the writer before the repository is given the path.
        BufferedFileWriter writer(openOrThrow(tempChecksum_, O_WRONLY | O_CREAT | O_EXCL, 0644), tempChecksum_);
        writer.write(checksumText_);
        writer.flushAndSync();
    }
    record.addedAt = utcTimestamp();
    repository_.commitUpload(record, tempPackage_, tempChecksum_);
    return record;
}

}  // namespace stowbench
