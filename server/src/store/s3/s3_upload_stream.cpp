/*
 * Cuts a stream of unknown length into numbered parts. Whether uploadId_ is set steers the rest:
 * unset, the whole content is still in buffer_ and a commit is a plain put; set, the ETags
 * gathered so far must be handed back in part order to complete the upload.
 */
#include "s3_upload_stream.hpp"

#include <iostream>

namespace stowbench {
namespace {

constexpr int kMaxParts = 10000;  // S3's limit

}  // namespace

S3UploadStream::S3UploadStream(S3Client& client, std::string key, std::size_t partBytes)
    : client_(client), key_(std::move(key)), partBytes_(partBytes) {
    buffer_.reserve(partBytes_);
}

S3UploadStream::~S3UploadStream() {
    if (!committed_) abort();
}

void S3UploadStream::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t room = partBytes_ - buffer_.size();
        const std::size_t take = std::min(room, bytes.size());
        buffer_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (buffer_.size() == partBytes_) sendPart();
    }
}

// The part number follows from the ETags held: with two stored, the next part is 3. An ETag is
// added only once its upload has returned, so the count never runs ahead of the parts sent.
void S3UploadStream::sendPart() {
    if (!uploadId_) uploadId_ = client_.createMultipartUpload(key_);
    const int number = static_cast<int>(etags_.size()) + 1;
    if (number > kMaxParts) {
        throw std::runtime_error("object store: " + key_ + " needs more than " + std::to_string(kMaxParts) +
                                 " parts of " + std::to_string(partBytes_) + " bytes");
    }
    etags_.push_back(client_.uploadPart(key_, *uploadId_, number, buffer_));
    buffer_.clear();
}

void S3UploadStream::commit() {
    if (committed_) return;
    if (!uploadId_) {
        client_.putObject(key_, buffer_);
    } else {
        // Content that ends on a part boundary leaves nothing here: 16 MiB in parts of 8 MiB is
        // two parts and no empty third.
        if (!buffer_.empty()) sendPart();
        client_.completeMultipartUpload(key_, *uploadId_, etags_);
    }
    // Set only after the store calls return, so a commit that throws still leaves the destructor
    // to abort.
    committed_ = true;
    buffer_ = std::string();
}

void S3UploadStream::abort() noexcept {
    buffer_ = std::string();
    if (!uploadId_ || committed_) return;
    try {
        client_.abortMultipartUpload(key_, *uploadId_);
    } catch (const std::exception& e) {
        // The parts stay invisible but take space until a lifecycle rule or
        // an operator removes them; say so once.
        std::cerr << "stowbench-server: could not abort the partial upload of " << key_ << ": " << e.what() << '\n';
    }
    // Forgotten even when the abort failed, so a later call, such as the destructor's, neither
    // sends nor logs again.
    uploadId_.reset();
}

}  // namespace stowbench
