#pragma once

#include "multipart_parser.hpp"
#include "repository.hpp"
#include "sha256.hpp"
#include "upload_validation.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace stowbench {

// Collects the parts of one upload: text fields in memory (small, capped),
// the package file straight into the store's staging while hashing it.
// complete() then checks everything and stores the package; whatever is
// left unstored is removed when the receiver goes.
class UploadReceiver : public MultipartSink {
public:
    explicit UploadReceiver(Repository& repository);
    ~UploadReceiver() override;
    UploadReceiver(const UploadReceiver&) = delete;
    UploadReceiver& operator=(const UploadReceiver&) = delete;

    Result<void> partBegin(const PartHeaders& headers) override;
    Result<void> partData(std::string_view bytes) override;
    Result<void> partEnd() override;

    // Validates and stores the package; throws ServiceError with the first
    // problem found (400 for the upload's faults, 409 for a conflict).
    [[nodiscard]] PackageRecord complete();

private:
    enum class Kind { Text, PackageFile, ChecksumFile };

    Repository& repository_;
    ReceivedUpload received_;
    std::string current_;
    Kind kind_ = Kind::Text;
    std::unique_ptr<StagedUpload> package_;
    bool packageOpen_ = false;
    Sha256 hash_;
};

}  // namespace stowbench
