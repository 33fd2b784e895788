/*
 * Walks an RPM file's leading bytes to the main header and picks single tags out of it. The
 * signature header is located only because its size tells where the main header starts. Each
 * header is an intro, an index of fixed-size entries and a data store the entries point into. The
 * sizes and offsets come from the file, so they are checked against the header's bounds and the
 * bytes at hand before they are followed. The first failure ends the read with its reason, so no
 * half-filled metadata comes back.
 */
#include "rpm_metadata.hpp"

#include "plain_token.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace stowbench {

namespace {

constexpr std::size_t kLeadBytes = 96;
// A string_view built from a literal ends at its first zero byte; this works for both magics
// because neither contains one.
constexpr std::string_view kLeadMagic = "\xed\xab\xee\xdb";
constexpr std::string_view kHeaderMagic = "\x8e\xad\xe8\x01";
constexpr std::size_t kHeaderIntroBytes = 16;
constexpr std::size_t kIndexEntryBytes = 16;

constexpr std::uint32_t kTagName = 1000;
constexpr std::uint32_t kTagVersion = 1001;
constexpr std::uint32_t kTagRelease = 1002;
constexpr std::uint32_t kTagEpoch = 1003;
constexpr std::uint32_t kTypeInt32 = 4;
constexpr std::uint32_t kTypeString = 6;
// Keeps "el9" and "fc40" but passes over "git20240115", whose eight digits are a date.
constexpr std::size_t kMaxReleaseDigits = 4;

// The caller makes sure that four bytes exist at `at`, as the indexing is unchecked. The cast to
// unsigned char stops a byte such as 0xe8 from being sign-extended over the higher bits: 00 00 03
// e8 gives 3 * 256 + 232 = 1000.
std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Where one header's parts lie in the file.
struct HeaderSpan {
    std::size_t indexStart = 0;
    std::size_t entries = 0;
    std::size_t storeStart = 0;
    std::size_t storeBytes = 0;
};

// Checks the intro at `at` and works out where the index and the store lie. Only the intro is
// known to be within `bytes` afterwards; the index and store may reach past it, so callers check
// before reading them.
Result<HeaderSpan> headerAt(std::string_view bytes, std::size_t at, std::string_view which) {
    if (bytes.size() < at + kHeaderIntroBytes) {
        return Failure{"RPM " + std::string(which) + " lies past the " + std::to_string(bytes.size()) + " bytes read"};
    }
    if (bytes.substr(at, kHeaderMagic.size()) != kHeaderMagic) {
        return Failure{"RPM package without a " + std::string(which)};
    }
    const HeaderSpan span{.indexStart = at + kHeaderIntroBytes,
                          .entries = bigEndian32(bytes, at + 8),
                          .storeStart = 0,
                          .storeBytes = bigEndian32(bytes, at + 12)};
    // Must come before the sizes are used: at most 65535 entries of 16 bytes and 256 MiB of data
    // keep the later offset sums far from overflowing, even for two headers in a row.
    if (span.entries == 0 || span.entries > kMaxRpmIndexEntries || span.storeBytes > kMaxRpmHeaderData) {
        return Failure{"RPM " + std::string(which) + " of an impossible size"};
    }
    HeaderSpan placed = span;
    // With a header at 96 and 7 entries, the index starts at 112 and the store at 112 + 7 * 16 =
    // 224.
    placed.storeStart = span.indexStart + span.entries * kIndexEntryBytes;
    return placed;
}

// One index entry, decoded from four big-endian numbers. The offset counts from the start of the
// store, not of the file.
struct IndexEntry {
    std::uint32_t tag = 0;
    std::uint32_t type = 0;
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
};

// A linear scan in which the first entry with the tag wins. It reads the index unchecked, so the
// whole index must lie within `bytes`; readRpmMetadata tests that before the first lookup.
std::optional<IndexEntry> findEntry(std::string_view bytes, const HeaderSpan& header, std::uint32_t tag) {
    for (std::size_t i = 0; i < header.entries; ++i) {
        const std::size_t at = header.indexStart + i * kIndexEntryBytes;
        if (bigEndian32(bytes, at) != tag) continue;
        return IndexEntry{.tag = tag,
                          .type = bigEndian32(bytes, at + 4),
                          .offset = bigEndian32(bytes, at + 8),
                          .count = bigEndian32(bytes, at + 12)};
    }
    return std::nullopt;
}

Result<std::string> stringTag(std::string_view bytes, const HeaderSpan& header, std::uint32_t tag,
                              std::string_view what) {
    const auto entry = findEntry(bytes, header, tag);
    if (!entry) return Failure{"RPM header has no " + std::string(what)};
    if (entry->type != kTypeString) return Failure{"RPM header's " + std::string(what) + " is not a string"};
    if (entry->offset >= header.storeBytes) return Failure{"RPM header's " + std::string(what) + " lies outside it"};
    const std::size_t start = header.storeStart + entry->offset;
    const std::size_t storeEnd = header.storeStart + header.storeBytes;
    // The store may claim more than was read. A value that lies wholly within the bytes at hand is
    // still good, so the search for its end stops at whichever limit comes first.
    const std::size_t available = std::min(storeEnd, bytes.size());
    if (start >= available) return Failure{"RPM header's " + std::string(what) + " lies past the bytes read"};
    const std::size_t nul = bytes.substr(start, available - start).find('\0');
    if (nul == std::string_view::npos) {
        // No terminator before the limit has two meanings: the file's beginning was cut short of
        // the store's end, or the whole store was searched and the header itself is wrong.
        return Failure{"RPM header's " + std::string(what) +
                       (available < storeEnd ? " runs past the bytes read" : " is not terminated")};
    }
    const std::string_view value = bytes.substr(start, nul);
    // This also refuses an empty value, where the terminator stands at the start.
    if (!isPlainToken(value)) return Failure{"RPM header's " + std::string(what) + " is not a plain word"};
    return std::string(value);
}

// The epoch, when the package has one.
Result<std::optional<std::uint32_t>> epochTag(std::string_view bytes, const HeaderSpan& header) {
    const auto entry = findEntry(bytes, header, kTagEpoch);
    // A missing epoch is a success holding an empty optional, which keeps it apart from a
    // malformed one.
    if (!entry) return std::optional<std::uint32_t>();
    // The size test stands before the subtraction because storeBytes is unsigned: 3 - 4 would wrap
    // to a huge limit and let any offset through.
    if (entry->type != kTypeInt32 || entry->count != 1 || header.storeBytes < 4 ||
        entry->offset > header.storeBytes - 4) {
        return Failure{"RPM header's epoch is malformed"};
    }
    const std::size_t at = header.storeStart + entry->offset;
    if (at + 4 > bytes.size()) return Failure{"RPM header's epoch lies past the bytes read"};
    return std::optional<std::uint32_t>(bigEndian32(bytes, at));
}

// Plain ASCII ranges, independent of the locale and well defined for negative chars, unlike the
// <cctype> functions.
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Known tags to the names users give these distributions.
std::string distroOfTagLetters(std::string_view letters) {
    if (letters == "el") return "rhel";
    if (letters == "fc") return "fedora";
    if (letters == "mga") return "mageia";
    return std::string(letters);
}

}  // namespace

DistributionSuggestion rpmDistribution(std::string_view release) {
    // The last dot-separated part that is letters then digits, such as "el9"
    // in "1.el9_3" (the "_3" is a minor update of that release).
    while (!release.empty()) {
        // Parts are taken from the end: each round cuts one off `release`, so the loop ends when
        // nothing is left. For "1.el9.2" the part "2" has no letters and is skipped, then "el9"
        // matches.
        const std::size_t dot = release.rfind('.');
        std::string_view part = dot == std::string_view::npos ? release : release.substr(dot + 1);
        release = dot == std::string_view::npos ? std::string_view() : release.substr(0, dot);
        // Without an underscore find gives npos, and substr then keeps the whole part.
        part = part.substr(0, part.find('_'));
        std::size_t letters = 0;
        while (letters < part.size() && isLower(part[letters])) ++letters;
        // A date or a commit count is no release number.
        if (letters == 0 || letters == part.size() || part.size() - letters > kMaxReleaseDigits) continue;
        // Every character after the letters must be a digit; "el9a" fails here and the search
        // moves on to the part before it.
        bool digits = true;
        for (std::size_t i = letters; i < part.size(); ++i) digits = digits && isDigit(part[i]);
        if (digits)
            return {.distro = distroOfTagLetters(part.substr(0, letters)),
                    .release = std::string(part.substr(letters))};
    }
    return {};
}

Result<PackageMetadata> readRpmMetadata(std::string_view leadingBytes) {
    if (leadingBytes.size() < kLeadBytes || !leadingBytes.starts_with(kLeadMagic)) {
        return Failure{"not an RPM package: no lead signature"};
    }
    const auto signature = headerAt(leadingBytes, kLeadBytes, "signature header");
    if (!signature) return Failure{signature.reason()};
    // The signature's data is padded to a multiple of 8 bytes.
    const std::size_t signatureEnd = signature->storeStart + signature->storeBytes;
    // A signature ending at 1324 leaves remainder 4, so the header starts at 1328. The outer % 8
    // turns the padding of 8 into 0 when the end is already aligned.
    const auto header = headerAt(leadingBytes, signatureEnd + (8 - signatureEnd % 8) % 8, "header");
    if (!header) return Failure{header.reason()};
    // headerAt vouched for the intro only; findEntry relies on this check to read the entries.
    if (header->storeStart > leadingBytes.size()) return Failure{"RPM header's index lies past the bytes read"};

    const auto name = stringTag(leadingBytes, *header, kTagName, "name");
    if (!name) return Failure{name.reason()};
    const auto version = stringTag(leadingBytes, *header, kTagVersion, "version");
    if (!version) return Failure{version.reason()};
    const auto release = stringTag(leadingBytes, *header, kTagRelease, "release");
    if (!release) return Failure{release.reason()};
    const auto epoch = epochTag(leadingBytes, *header);
    if (!epoch) return Failure{epoch.reason()};

    PackageMetadata metadata{.os = kOsLinux, .packageName = *name, .version = *version + "-" + *release};
    // Tests that an epoch is present, not that it is nonzero: an epoch of 0 gives "0:1.2-3.el9",
    // none gives "1.2-3.el9".
    if (*epoch) metadata.version = std::to_string(**epoch) + ":" + metadata.version;
    auto [distro, distroRelease] = rpmDistribution(*release);
    metadata.distro = std::move(distro);
    metadata.release = std::move(distroRelease);
    return metadata;
}

}  // namespace stowbench
