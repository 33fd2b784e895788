#pragma once

#include "file_util.hpp"
#include "multipart_parser.hpp"
#include "repository.hpp"
#include "sha256.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace stowbench {

// Collects the parts of one upload: text fields in memory (small, capped),
// the package file straight into a temporary file inside the repository
// while hashing it. complete() then checks everything and stores the
// package; whatever is left unstored is removed when the receiver goes.
class UploadReceiver : public MultipartSink {
public:
    explicit UploadReceiver(Repository& repository);
    ~UploadReceiver() override;
    UploadReceiver(const UploadReceiver&) = delete;
    UploadReceiver& operator=(const UploadReceiver&) = delete;

    void partBegin(const PartHeaders& headers) override;
    void partData(std::string_view bytes) override;
    void partEnd() override;

    // Validates in a fixed order and stores the package; throws ServiceError
    // with the first problem found.
    PackageRecord complete();

private:
    enum class Kind { Text, PackageFile, ChecksumFile };
    std::optional<std::string> text(const std::string& name) const;
    void validate(PackageRecord& record) const;

    Repository& repository_;
    std::set<std::string> seen_;
    std::map<std::string, std::string> texts_;
    std::string current_;
    Kind kind_ = Kind::Text;
    std::string checksumText_;
    std::filesystem::path tempPackage_;
    std::filesystem::path tempChecksum_;
    std::unique_ptr<BufferedFileWriter> packageWriter_;
    Sha256 hash_;
    std::string packageSha256_;
    std::uint64_t packageSize_ = 0;
};

}  // namespace stowbench
