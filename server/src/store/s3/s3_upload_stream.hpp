#pragma once

#include "s3_client.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

// Smallest part S3 takes (but for the last): a buffer of this size is all the
// memory one upload holds, whatever the object's size.
inline constexpr std::size_t kS3PartBytes = 8 << 20;

// Streams one object into the store. Bytes gather in a buffer of one part; a
// full buffer goes up as a part of a multipart upload. Nothing is visible
// under the key until commit(); an upload dropped uncommitted is aborted,
// so a refused or broken upload leaves no object behind.
class S3UploadStream {
public:
    S3UploadStream(S3Client& client, std::string key, std::size_t partBytes = kS3PartBytes);
    ~S3UploadStream();
    S3UploadStream(const S3UploadStream&) = delete;
    S3UploadStream& operator=(const S3UploadStream&) = delete;

    void write(std::string_view bytes);
    // Makes the object visible: one PUT when it fits in one part, else the
    // last part and the completion.
    void commit();
    // Drops what was sent; safe to call more than once.
    void abort() noexcept;

    [[nodiscard]] const std::string& key() const { return key_; }
    // Whether every byte so far still sits in the buffer: then nothing has
    // been sent, and the bytes may go anywhere in one PUT.
    [[nodiscard]] bool fitsInOnePart() const { return !uploadId_; }
    [[nodiscard]] std::string_view buffered() const { return buffer_; }

private:
    void sendPart();

    S3Client& client_;
    const std::string key_;
    const std::size_t partBytes_;
    std::string buffer_;
    std::optional<std::string> uploadId_;
    std::vector<std::string> etags_;
    bool committed_ = false;
};

}  // namespace stowbench
