#include "upload_receiver.hpp"

#include <fcntl.h>

#include <system_error>
#include <variant>

#include "checksum_line.hpp"
#include "path_segment.hpp"
#include "service_error.hpp"

namespace stowbench {
namespace fs = std::filesystem;
namespace {

// Enough to tell an over-long value from a valid one and to quote it.
constexpr std::size_t kMaxTextValue = 1024;

const std::set<std::string> kTextFields = {"os", "package", "version", "filename", "checksum_filename", "distro",
                                           "release"};

[[noreturn]] void bad_request(const std::string& message) { throw ServiceError(400, message); }

}  // namespace

UploadReceiver::UploadReceiver(Repository& repository) : repository_(repository) {
  const std::string stem = random_hex_name();
  temp_package_ = repository_.incoming() / (stem + ".part");
  temp_checksum_ = repository_.incoming() / (stem + ".checksum");
}

UploadReceiver::~UploadReceiver() {
  package_writer_.reset();
  std::error_code ignored;
  fs::remove(temp_package_, ignored);
  fs::remove(temp_checksum_, ignored);
}

void UploadReceiver::part_begin(const PartHeaders& headers) {
  if (!seen_.insert(headers.name).second) bad_request("part \"" + headers.name + "\" appears more than once");
  current_ = headers.name;
  if (headers.name == "file") {
    kind_ = Kind::PackageFile;
    package_writer_ = std::make_unique<BufferedFileWriter>(
        open_or_throw(temp_package_, O_WRONLY | O_CREAT | O_EXCL, 0644), temp_package_);
  } else if (headers.name == "checksum_file") {
    kind_ = Kind::ChecksumFile;
  } else if (kTextFields.contains(headers.name)) {
    kind_ = Kind::Text;
    texts_[headers.name];
  } else {
    bad_request("unexpected part \"" + headers.name + "\"");
  }
}

void UploadReceiver::part_data(std::string_view bytes) {
  switch (kind_) {
    case Kind::PackageFile:
      package_writer_->write(bytes);
      hash_.update(bytes);
      package_size_ += bytes.size();
      break;
    case Kind::ChecksumFile:
      checksum_text_.append(bytes.substr(0, kMaxChecksumFileBytes + 1 - std::min(checksum_text_.size(), kMaxChecksumFileBytes + 1)));
      break;
    case Kind::Text: {
      std::string& value = texts_[current_];
      value.append(bytes.substr(0, kMaxTextValue - std::min(value.size(), kMaxTextValue)));
      break;
    }
  }
}

void UploadReceiver::part_end() {
  if (kind_ == Kind::PackageFile) {
    package_writer_->flush_and_sync();
    package_writer_.reset();
    package_sha256_ = hash_.finish_hex();
  }
  kind_ = Kind::Text;
  current_.clear();
}

std::optional<std::string> UploadReceiver::text(const std::string& name) const {
  const auto it = texts_.find(name);
  if (it == texts_.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

void UploadReceiver::validate(PackageRecord& record) const {
  std::string missing;
  for (const char* name : {"os", "package", "version", "file", "checksum_file", "filename", "checksum_filename"}) {
    const bool present = kTextFields.contains(name) ? text(name).has_value() : seen_.contains(name);
    if (!present) missing += (missing.empty() ? "" : ", ") + std::string(name);
  }
  if (!missing.empty()) bad_request("missing required fields: " + missing);

  record.os = *text("os");
  if (record.os != "linux" && record.os != "windows") {
    bad_request("os must be \"linux\" or \"windows\", not \"" + record.os + "\"");
  }
  if (record.os == "linux") {
    if (!text("distro") || !text("release")) bad_request("distro and release are required for linux");
    record.distro = *text("distro");
    record.release = *text("release");
  }
  record.package = *text("package");
  record.version = *text("version");
  record.filename = *text("filename");
  record.checksum_filename = *text("checksum_filename");

  const std::pair<const char*, const std::string*> segments[] = {
      {"distro", &record.distro},     {"release", &record.release},
      {"package", &record.package},   {"version", &record.version},
      {"filename", &record.filename}, {"checksum_filename", &record.checksum_filename}};
  for (const auto& [field, value] : segments) {
    if (record.os != "linux" && (std::string_view(field) == "distro" || std::string_view(field) == "release")) continue;
    if (const auto reason = unsafe_segment_reason(*value)) bad_request(std::string(field) + " " + *reason);
  }

  const std::string expected_checksum_name = record.filename + std::string(kChecksumSuffix);
  if (record.checksum_filename != expected_checksum_name) {
    bad_request("checksum_filename must be the file name followed by \".checksum\": expected \"" +
                expected_checksum_name + "\", got \"" + record.checksum_filename + "\"");
  }

  const auto parsed = parse_checksum_file(checksum_text_);
  if (const auto* reason = std::get_if<std::string>(&parsed)) bad_request(*reason);
  const auto& line = std::get<ChecksumLine>(parsed);
  if (line.name != record.filename) {
    bad_request("checksum file names \"" + line.name + "\", not the uploaded file \"" + record.filename + "\"");
  }
  if (line.digest_hex != package_sha256_) {
    bad_request("checksum mismatch: the checksum file says " + line.digest_hex + " but the received file has SHA-256 " +
                package_sha256_);
  }
  record.sha256 = package_sha256_;
  record.size = package_size_;
}

PackageRecord UploadReceiver::complete() {
  if (package_writer_) bad_request("the file part never ended");
  PackageRecord record;
  validate(record);
  {
    BufferedFileWriter writer(open_or_throw(temp_checksum_, O_WRONLY | O_CREAT | O_EXCL, 0644), temp_checksum_);
    writer.write(checksum_text_);
    writer.flush_and_sync();
  }
  record.added_at = utc_timestamp();
  repository_.commit_upload(record, temp_package_, temp_checksum_);
  return record;
}

}  // namespace stowbench
