/*
 * Builds the text around an upload's package bytes and checksum line as three strings. Text parts
 * and file part headers both begin with partStart; text values pass through normalizeLineBreaks
 * and file names through escapeFormFileName. The boundary given to multipartContentType must be
 * the one the layout was built with, and multipartBodyLength needs the layout's own file name, or
 * the announced length and the body differ.
 */
#include "multipart_form.hpp"

#include "checksum_file.hpp"

#include <utility>
#include <vector>

namespace stowbench {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kBoundaryPrefix = "----WebKitFormBoundary";
constexpr std::size_t kBoundaryRandomLength = 16;
constexpr std::string_view kDefaultMediaType = "application/octet-stream";

// Leaves the header line open after the name: a file part still appends its filename there, a text
// part ends the line itself.
std::string partStart(const std::string_view boundary, const std::string_view name) {
    return "--" + std::string(boundary) + std::string(kCrLf) + "Content-Disposition: form-data; name=\"" +
           escapeFormFileName(name) + "\"";
}

// The first CR LF ends the header line, the second is the blank line before the value, the last
// one belongs to the next boundary and not to the value.
std::string textPart(const std::string_view boundary, const std::string_view name, const std::string_view value) {
    return partStart(boundary, name) + std::string(kCrLf) + std::string(kCrLf) + normalizeLineBreaks(value) +
           std::string(kCrLf);
}

// Everything of a file part up to its content.
std::string filePartHeader(const std::string_view boundary, const std::string_view name,
                           const std::string_view fileName, const std::string_view mediaType) {
    return partStart(boundary, name) + "; filename=\"" + escapeFormFileName(fileName) + "\"" + std::string(kCrLf) +
           "Content-Type: " + std::string(mediaType) + std::string(kCrLf) + std::string(kCrLf);
}

}  // namespace

std::string escapeFormFileName(const std::string_view name) {
    std::string escaped;
    escaped.reserve(name.size());
    // Only these three characters change: a"b becomes a%22b, while a percent sign stays as it is.
    for (const char c : name) {
        switch (c) {
            case '"':
                escaped += "%22";
                break;
            case '\r':
                escaped += "%0D";
                break;
            case '\n':
                escaped += "%0A";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string normalizeLineBreaks(const std::string_view value) {
    std::string normalized;
    normalized.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n') {
            normalized += kCrLf;
            // Skips the LF of a CR LF pair, so the pair gives one break; LF followed by CR gives
            // two.
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
        } else {
            normalized += c;
        }
    }
    return normalized;
}

std::string formBoundary(const std::span<const std::uint8_t> random) {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string boundary(kBoundaryPrefix);
    // Fewer than 16 random bytes give a shorter boundary, and none leaves the bare prefix.
    for (std::size_t i = 0; i < kBoundaryRandomLength && i < random.size(); ++i) {
        // The alphabet has 62 characters, so byte 65 picks index 3, the letter D.
        boundary += kAlphabet[random[i] % kAlphabet.size()];
    }
    return boundary;
}

std::string multipartContentType(const std::string_view boundary) {
    return "multipart/form-data; boundary=" + std::string(boundary);
}

MultipartLayout buildMultipartLayout(const UploadMetadata& metadata, const std::string_view fileName,
                                     const std::string_view mediaType, const std::string_view boundary) {
    // Must outlive trailingText, which holds only a view of it.
    const std::string checksumName = checksumFileName(fileName);
    std::vector<std::pair<std::string_view, std::string_view>> trailingText = {
        {"filename", fileName},
        {"checksum_filename", checksumName},
    };
    // For another os both fields are left out, even when the metadata has them filled.
    if (metadata.os == kLinux) {
        trailingText.emplace_back("distro", metadata.distro);
        trailingText.emplace_back("release", metadata.release);
    }

    MultipartLayout layout;
    const std::pair<std::string_view, std::string_view> leadingText[] = {
        {"os", metadata.os}, {"package", metadata.packageName}, {"version", metadata.version}};
    for (const auto& [name, value] : leadingText) layout.head += textPart(boundary, name, value);
    layout.head += filePartHeader(boundary, "file", fileName, mediaType.empty() ? kDefaultMediaType : mediaType);

    // The leading CR LF ends the package bytes and is part of the delimiter, not of the file.
    layout.middle = std::string(kCrLf) + filePartHeader(boundary, "checksum_file", checksumName, "text/plain");

    // The checksum line's own line feed is content; this CR LF is the delimiter after it.
    layout.tail = std::string(kCrLf);
    for (const auto& [name, value] : trailingText) layout.tail += textPart(boundary, name, value);
    // The two dashes after the boundary mark the end of the whole form.
    layout.tail += "--" + std::string(boundary) + "--" + std::string(kCrLf);
    return layout;
}

std::uint64_t multipartBodyLength(const MultipartLayout& layout, const std::uint64_t fileSize,
                                  const std::string_view fileName) {
    // Must count every byte sent. With 300 of head, 1000 of file, 200 of middle, a 72-byte line
    // and 400 of tail, it is 1972.
    return layout.head.size() + fileSize + layout.middle.size() + checksumLineLength(fileName) + layout.tail.size();
}

}  // namespace stowbench
