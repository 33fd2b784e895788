/*
 * Turns the sort order and the last record of a page into one line of text and back.
 * encodeListCursor() joins nine fields with newlines and writes them as base64url without padding;
 * decodeListCursor() undoes both and then checks the fields, since the text comes back through the
 * client and may hold anything. Field order, kFields and kFormat form one layout that both
 * functions share, so they must change together, and a new layout needs a new kFormat for older
 * cursors to be refused.
 */
#include "list_cursor.hpp"

#include "path_segment.hpp"

#include <array>
#include <vector>

namespace stowbench {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kFormat = "1";
// Six names of at most 255 bytes and a time, with room to spare.
constexpr std::size_t kMaxCursorChars = 4096;
// The format, the sort, six names and the time; the time's field is written even when it is empty.
constexpr std::size_t kFields = 9;
constexpr std::size_t kMaxTimeBytes = 64;

// The low `held` bits of `bits` are still to be written; bits already written may shift out at the
// top. The byte 0x41 gives 010000, then 01 filled up to 010000, so "QQ" with no '=' after it.
std::string base64Url(std::string_view bytes) {
    std::string text;
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        held += 8;
        while (held >= 6) {
            held -= 6;
            text += kAlphabet[(bits >> held) & 0x3F];
        }
    }
    if (held > 0) text += kAlphabet[(bits << (6 - held)) & 0x3F];
    return text;
}

// "QQ" gives 0x41 with four zero bits over, while "QR" leaves 0001 and fails. A lone last
// character leaves six bits, too few for a byte, and is refused as well.
Result<std::string> fromBase64Url(std::string_view text) {
    std::string bytes;
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        const std::size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos) return Failure{"the cursor is not one that this server gave"};
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    // Leftover bits are padding and must be zero, or two texts would name
    // one cursor.
    if (held >= 6 || (bits & ((1U << held) - 1)) != 0) return Failure{"the cursor is not one that this server gave"};
    return bytes;
}

// A text that ends in a newline yields an empty last field, which a cursor of the Version order
// needs to reach nine fields.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        fields.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return fields;
}

}  // namespace

std::string encodeListCursor(const ListCursor& cursor) {
    const PackageRecord& r = cursor.last;
    const std::string_view sort = cursor.sort == RecordSort::Added ? "added" : "version";
    std::string text;
    for (const std::string_view field : std::array<std::string_view, kFields>{
             kFormat, sort, r.os, r.distro, r.release, r.package, r.version, r.filename,
             cursor.sort == RecordSort::Added ? std::string_view(r.addedAt) : std::string_view()}) {
        if (!text.empty() || field != kFormat) text += '\n';
        text += field;
    }
    return base64Url(text);
}

Result<ListCursor> decodeListCursor(std::string_view text) {
    const Failure foreign{"the cursor is not one that this server gave"};
    if (text.empty() || text.size() > kMaxCursorChars) return foreign;
    const Result<std::string> bytes = fromBase64Url(text);
    if (!bytes) return Failure{bytes.reason()};
    const std::vector<std::string_view> f = splitLines(*bytes);
    if (f.size() != kFields || f[0] != kFormat) return foreign;
    ListCursor cursor;
    if (f[1] == "added") {
        cursor.sort = RecordSort::Added;
    } else if (f[1] != "version") {
        return foreign;
    }
    PackageRecord& r = cursor.last;
    r.os = f[2];
    r.distro = f[3];
    r.release = f[4];
    r.package = f[5];
    r.version = f[6];
    r.filename = f[7];
    r.addedAt = f[8];
    const bool linux = r.os == "linux";
    if (!linux && r.os != "windows") return foreign;
    // Linux needs both distro and release, Windows neither: for windows with a distro, `false !=
    // true` refuses the cursor.
    if (linux != !r.distro.empty() || linux != !r.release.empty()) return foreign;
    for (const std::string* name : {&r.package, &r.version, &r.filename}) {
        if (!checkSegment(*name)) return foreign;
    }
    if (linux && (!checkSegment(r.distro) || !checkSegment(r.release))) return foreign;
    // The time is bounded in length but not parsed; under the Version order it must be empty, as
    // the encoder leaves it.
    if (r.addedAt.size() > kMaxTimeBytes || (cursor.sort == RecordSort::Version && !r.addedAt.empty())) return foreign;
    return cursor;
}

}  // namespace stowbench
