/*
 * Decides the content type of a body from its bytes and the path it was requested under.
 * chooseContentType asks sniffContentType first, except for SVG paths, and falls back to the
 * extension table when the bytes are not recognised. Sniffing tries fixed binary signatures, then
 * a script line, then HTML and XML. The returned views refer to constants here, so they stay valid
 * after the body is gone.
 */
#include "content_type.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace stowbench {

namespace {

// The extension is stored without its dot and in lower case, and is compared exactly.
struct ExtensionType {
    std::string_view extension;
    std::string_view contentType;
};

constexpr std::array kExtensionTypes{
    ExtensionType{"css", "text/css"},
    ExtensionType{"less", "text/css"},
    ExtensionType{"sass", "text/css"},
    ExtensionType{"styl", "text/css"},
    ExtensionType{"csv", "text/csv"},
    ExtensionType{"html", "text/html"},
    ExtensionType{"ico", "image/vnd.microsoft.icon"},
    ExtensionType{"js", "text/javascript"},
    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"json", "application/json"},
    ExtensionType{"jsonld", "application/ld+json"},
    ExtensionType{"mp4", "video/mp4"},
    ExtensionType{"bin", "application/octet-stream"},
    ExtensionType{"rtf", "application/rtf"},
    ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"txt", "text/plain"},
};
constexpr std::string_view kUnlistedExtensionType = "text/html";

// Tags that open an HTML document; each must be followed by a space or ">".
constexpr std::array<std::string_view, 17> kHtmlOpenings{
    "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--",
};

// The bytes must appear exactly at the offset, counted from the start of the body.
struct Signature {
    std::size_t offset;
    std::string_view bytes;
    std::string_view contentType;
};

// Signatures holding a zero byte need their length spelled out: a view made from a plain literal
// ends at the first zero, which would leave the icon's empty and matching every body. "ftyp" sits
// at 4 because an MP4 file opens with a four-byte box size.
constexpr std::array kBinarySignatures{
    Signature{0, std::string_view("\x89PNG\r\n\x1A\n", 8), "image/png"},
    Signature{0, "GIF87a", "image/gif"},
    Signature{0, "GIF89a", "image/gif"},
    Signature{0, "\xFF\xD8\xFF", "image/jpeg"},
    Signature{0, std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
    Signature{0, "%PDF-", "application/pdf"},
    Signature{0, "PK\x03\x04", "application/zip"},
    Signature{0, std::string_view("\x1F\x8B\x08", 3), "application/gzip"},
    Signature{0, "wOFF", "font/woff"},
    Signature{0, "wOF2", "font/woff2"},
    Signature{4, "ftyp", "video/mp4"},
    Signature{0, "OggS", "application/ogg"},
};

constexpr bool isSniffWhitespace(const char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Changes ASCII letters only and does not depend on the locale.
constexpr char asciiUpper(const char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool startsWithIgnoringCase(const std::string_view text, const std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::ranges::equal(text.substr(0, prefix.size()), prefix,
                              [](const char a, const char b) { return asciiUpper(a) == asciiUpper(b); });
}

bool isHtml(const std::string_view content) {
    return std::ranges::any_of(kHtmlOpenings, [content](const std::string_view opening) {
        // An opening with nothing after it is no match, and ruling that out here keeps the index
        // below in range.
        if (!startsWithIgnoringCase(content, opening) || content.size() == opening.size()) {
            return false;
        }
        // The following character separates tags that share a beginning: in "<br>" the entry "<B"
        // is followed by "r" and fails, then "<BR" is followed by ">" and matches.
        const char terminator = content[opening.size()];
        return terminator == ' ' || terminator == '>';
    });
}

}  // namespace

std::optional<std::string_view> sniffContentType(const std::string_view body) {
    for (const Signature& signature : kBinarySignatures) {
        // The length is tested first, since substr throws when the offset lies beyond the end of a
        // short body.
        if (body.size() >= signature.offset + signature.bytes.size() &&
            body.substr(signature.offset, signature.bytes.size()) == signature.bytes) {
            return signature.contentType;
        }
    }
    if (body.starts_with("#!/")) {
        return "text/x-shellscript";
    }
    // Only the HTML and XML tests skip leading whitespace; the signatures and the script line must
    // start at the first byte. A body of nothing but whitespace leaves an empty view, which
    // matches neither.
    const std::size_t start = std::min(
        body.size(), static_cast<std::size_t>(std::ranges::find_if_not(body, isSniffWhitespace) - body.begin()));
    const std::string_view content = body.substr(start);
    if (isHtml(content)) {
        return "text/html";
    }
    if (content.starts_with("<?xml")) {
        return "text/xml";
    }
    return std::nullopt;
}

// "lib/main.js" gives "js". The search covers the whole path, so "v1.2/readme" gives "2/readme",
// which is unlisted and becomes "text/html".
std::string_view contentTypeForExtension(const std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    const auto it = std::ranges::find(kExtensionTypes, extension, &ExtensionType::extension);
    return it == kExtensionTypes.end() ? kUnlistedExtensionType : it->contentType;
}

std::string_view chooseContentType(const std::string_view requestedPath, const std::string_view body) {
    // An SVG file may open with "<?xml", which sniffing would report as "text/xml", so its path
    // decides instead.
    if (!requestedPath.ends_with(".svg")) {
        const std::optional<std::string_view> sniffed = sniffContentType(body);
        if (sniffed && *sniffed != "text/plain") {
            return *sniffed;
        }
    }
    return contentTypeForExtension(requestedPath);
}

}  // namespace stowbench
