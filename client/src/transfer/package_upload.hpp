#pragma once
// One package upload as one request: the file is hashed and sent in the
// same pass (UploadBodyPump), its checksum file generated on the way, so
// memory stays flat for any size. The window and the command send alike.

#include "http_client.hpp"
#include "multipart_form.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace stowbench {

struct PackageUpload {
    std::string serverUrl;  // the base address, without a trailing '/'
    std::optional<std::string> token{};
    std::filesystem::path path;
    std::string fileName;  // as sent: the name without any folder
    UploadMetadata metadata;
    std::string mediaType{};  // empty: application/octet-stream
};

// The answer (its body collected) or why there is none; a file that cannot
// be read, or changes while it is sent, fails with BodyFailed and says so.
[[nodiscard]] HttpOutcome sendPackage(HttpClient& client, const PackageUpload& upload,
                                      const HttpHandlers& handlers = {});

}  // namespace stowbench
