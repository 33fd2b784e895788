/*
 * Writes JSON by two routes. One builds a Json value and dumps it as text; the other appends
 * straight to the caller's string and builds no Json value. Both replace malformed UTF-8 rather
 * than fail on it. A package record can take either route, and both give it the same members under
 * the same conditions, so a change to one belongs in the other too.
 */
#include "json_text.hpp"

namespace stowbench {
namespace {

// A character of two to four bytes at text[i]: `length` of them, or, when
// it is no well-formed UTF-8, 0 and the `taken` bytes of a sequence that
// began and broke off (0 when text[i] begins none).
struct Utf8Read {
    std::size_t length = 0;
    std::size_t taken = 0;
};

// Needs i < text.size(). The lead byte fixes how many bytes must follow and the range of the first
// of them. E2 82 AC gives {3, 0}; E2 82 followed by a quote gives {0, 2}, so the quote is left for
// the caller to escape.
Utf8Read readUtf8(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t following = 0;
    // The range the first following byte must lie in; later ones are 80-BF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        following = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        following = 2;
        if (lead == 0xE0) low = 0xA0;   // no overlong form
        if (lead == 0xED) high = 0x9F;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        following = 3;
        if (lead == 0xF0) low = 0x90;   // no overlong form
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        // Stray following bytes (80-BF) end here, as do C0, C1 and F5-FF.
        return {};
    }
    for (std::size_t k = 1; k <= following; ++k) {
        // Text that ends inside a sequence: k is then exactly the number of bytes left.
        if (i + k >= text.size()) return {0, k};
        const auto next = static_cast<unsigned char>(text[i + k]);
        if (next < low || next > high) return {0, k};
        // The narrowed range holds for the first following byte only.
        low = 0x80;
        high = 0xBF;
    }
    return {following + 1, 0};
}

// Compares as unsigned, since bytes from 0x80 up would be negative where char is signed.
bool needsNoEscape(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
}

// The leading comma means that a member must already stand in the object. The name is written
// unescaped, so it must need no escaping.
void appendMember(std::string& out, std::string_view name, std::string_view value) {
    out += ",\"";
    out += name;
    out += "\":";
    appendJsonString(out, value);
}

}  // namespace

// An indent of -1 puts everything on one line. With the replace handler, dump does not throw on
// invalid UTF-8, as the default handler would.
std::string toJsonText(const Json& value, bool pretty) {
    return value.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace) + (pretty ? "\n" : "");
}

std::string errorBody(std::string_view message) { return toJsonText(Json{{"error", std::string(message)}}); }

Json recordToJson(const PackageRecord& record) {
    Json json{{"version", record.version},
              {"filename", record.filename},
              {"checksum_filename", record.checksumFilename},
              {"stored_path", storedPath(record)},
              {"os", record.os}};
    if (record.os == "linux") {
        json["distro"] = record.distro;
        json["release"] = record.release;
    }
    json["package"] = record.package;
    json["sha256"] = record.sha256;
    json["size"] = record.size;
    if (!record.addedAt.empty()) json["added_at"] = record.addedAt;
    return json;
}

// Appends the quoted text, copying runs of plain characters whole. `text` must not view `out`,
// whose buffer may move as it grows.
void appendJsonString(std::string& out, std::string_view text) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t plain = i;
        while (plain < text.size() && needsNoEscape(text[plain])) ++plain;
        out.append(text.substr(i, plain - i));
        i = plain;
        if (i == text.size()) break;
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // As the JSON library's replacing handler does: a broken
            // sequence becomes U+FFFD, and the byte that broke it is read
            // again as the start of what follows.
            const Utf8Read read = readUtf8(text, i);
            if (read.length > 0) {
                out.append(text.substr(i, read.length));
                i += read.length;
            } else {
                out += "\xEF\xBF\xBD";
                // At least one byte is passed over, or the loop would never end.
                i += read.taken > 0 ? read.taken : 1;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0x0F];
        }
        ++i;
    }
    out += '"';
}

void appendRecordJson(std::string& out, const PackageRecord& record) {
    // The first member is written by hand because appendMember starts with a comma.
    out += "{\"version\":";
    appendJsonString(out, record.version);
    appendMember(out, "filename", record.filename);
    appendMember(out, "checksum_filename", record.checksumFilename);
    appendMember(out, "stored_path", storedPath(record));
    appendMember(out, "os", record.os);
    if (record.os == "linux") {
        appendMember(out, "distro", record.distro);
        appendMember(out, "release", record.release);
    }
    appendMember(out, "package", record.package);
    appendMember(out, "sha256", record.sha256);
    // The size goes in as a bare number; appendMember would quote it.
    out += ",\"size\":";
    out += std::to_string(record.size);
    if (!record.addedAt.empty()) appendMember(out, "added_at", record.addedAt);
    out += '}';
}

}  // namespace stowbench
