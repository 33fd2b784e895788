#pragma once
// The upload request body, byte for byte as the web view encodes the page's
// form: text parts, the package file, its checksum file. The body is
// assembled around the two pieces that are not text here (the package's
// bytes and the checksum line), so the file is streamed, never held.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace stowbench {

struct UploadMetadata {
    std::string os;
    std::string packageName;
    std::string version;
    std::string distro;
    std::string release;
};

// Body = head + package bytes + middle + checksum line + tail.
struct MultipartLayout {
    std::string head;
    std::string middle;
    std::string tail;
};

inline constexpr std::string_view kLinux = "linux";

// A file name in a Content-Disposition header: '"', CR and LF as %22, %0D
// and %0A.
[[nodiscard]] std::string escapeFormFileName(std::string_view name);

// Every CR, LF and CR LF of a text value becomes CR LF.
[[nodiscard]] std::string normalizeLineBreaks(std::string_view value);

// The web view's boundary form: a fixed prefix and 16 letters or digits
// picked by the given random bytes (16 or more are used).
[[nodiscard]] std::string formBoundary(std::span<const std::uint8_t> random);

[[nodiscard]] std::string multipartContentType(std::string_view boundary);

// mediaType is the one the web view gave the chosen file; empty means none.
[[nodiscard]] MultipartLayout buildMultipartLayout(const UploadMetadata& metadata, std::string_view fileName,
                                                   std::string_view mediaType, std::string_view boundary);

[[nodiscard]] std::uint64_t multipartBodyLength(const MultipartLayout& layout, std::uint64_t fileSize,
                                                std::string_view fileName);

}  // namespace stowbench
