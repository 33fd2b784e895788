/*
 * Guesses a package's OS, name and version, and an rpm's distribution, from its file name alone.
 * fromAnyName picks a reader by suffix; the reader splits the stem at its separator and keeps a
 * name and version only if isPlainToken accepts both. A stem that does not fit gives empty fields
 * rather than an error, in some forms with the OS the suffix implies. metadataFromFileName turns
 * an entirely empty answer into a failure.
 */
#include "file_name_metadata.hpp"

#include "plain_token.hpp"
#include "rpm_metadata.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace stowbench {

namespace {

constexpr std::array kTarballSuffixes = {".tar.gz", ".tgz", ".tar.xz", ".txz", ".tar.bz2", ".tbz2", ".tar.zst", ".tar"};
constexpr std::array kWindowsSuffixes = {".msi", ".exe", ".zip", ".msix", ".appx"};
constexpr std::array kWindowsWords = {"win", "win32", "win64", "windows", "win-amd64", "win-arm64"};
// Words after the version that name a machine or an installer, not a version.
constexpr std::array kBuildWords = {"x64",  "x86",  "amd64", "arm64", "aarch64",   "x86_64",
                                    "i386", "i686", "setup", "linux", "installer", "portable"};

template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<const char*, N>& words) {
    // Compares whole words in exact case, so "Setup" does not match "setup".
    for (const char* known : words) {
        if (word == known) return true;
    }
    return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Keeps empty parts, and gives one part when the separator is absent, so the result has at least
// one element and back() may be called on it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text = text.substr(at + 1);
    }
}

std::string joined(const std::vector<std::string_view>& parts, std::size_t from, std::size_t to, char separator) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) text += separator;
        text += parts[i];
    }
    return text;
}

// "name-1.2.3[-more]": the name ends at the first '-' before a digit (or a
// 'v' and a digit); machine and platform words after the version are dropped
// and tell the OS where they name one.
PackageMetadata fromNameDashVersion(std::string_view stem) {
    PackageMetadata metadata;
    std::size_t dash = 0;
    for (;;) {
        dash = stem.find('-', dash);
        if (dash == std::string_view::npos) return metadata;
        const std::string_view after = stem.substr(dash + 1);
        // "foo-bar-1.2" passes the dash before "bar" and stops at the one before "1.2".
        if (!after.empty() && (isDigit(after[0]) || (after.size() > 1 && after[0] == 'v' && isDigit(after[1])))) {
            break;
        }
        ++dash;
    }
    const std::string_view name = stem.substr(0, dash);
    std::vector<std::string_view> rest = split(stem.substr(dash + 1), '-');
    // Works from the end: "foo-1.2-win-amd64" leaves 1.2, win and amd64; amd64 is dropped, win
    // sets the OS and is dropped, and 1.2 stays. An unknown word stops the loop, so "1.2-rc1"
    // keeps its rc1. The last remaining part is never dropped, as something must be left for the
    // version.
    while (rest.size() > 1) {
        const std::string_view last = rest.back();
        if (isOneOf(last, kWindowsWords)) {
            metadata.os = kOsWindows;
        } else if (last == "linux") {
            metadata.os = kOsLinux;
        } else if (!isOneOf(last, kBuildWords)) {
            break;
        }
        rest.pop_back();
    }
    std::string version = joined(rest, 0, rest.size(), '-');
    if (version.size() > 1 && version[0] == 'v') version.erase(0, 1);
    // Returns empty metadata, so an OS found above is dropped too.
    if (!isPlainToken(name) || !isPlainToken(version)) return {};
    metadata.packageName = name;
    metadata.version = version;
    return metadata;
}

PackageMetadata fromDebName(std::string_view stem) {
    const auto parts = split(stem, '_');
    // Parts after the second, normally the architecture, are ignored; a name that does not fit
    // still yields the OS.
    if (parts.size() < 2 || !isPlainToken(parts[0]) || !isPlainToken(parts[1])) return {.os = kOsLinux};
    return {.os = kOsLinux, .packageName = std::string(parts[0]), .version = std::string(parts[1])};
}

// "name-version-release.arch": the name may hold dashes, version and release not.
PackageMetadata fromRpmName(std::string_view stem) {
    PackageMetadata metadata{.os = kOsLinux};
    // For "foo-bar-1.2-3.el9.x86_64" the last dot cuts off x86_64; the last two dash parts are 1.2
    // and 3.el9, so the name is foo-bar and the version 1.2-3.el9.
    const std::size_t archDot = stem.rfind('.');
    if (archDot == std::string_view::npos) return metadata;
    const auto parts = split(stem.substr(0, archDot), '-');
    if (parts.size() < 3) return metadata;
    const std::string name = joined(parts, 0, parts.size() - 2, '-');
    const std::string_view release = parts[parts.size() - 1];
    const std::string version = std::string(parts[parts.size() - 2]) + "-" + std::string(release);
    if (!isPlainToken(name) || !isPlainToken(version)) return metadata;
    metadata.packageName = name;
    metadata.version = version;
    auto [distro, distroRelease] = rpmDistribution(release);
    metadata.distro = std::move(distro);
    metadata.release = std::move(distroRelease);
    return metadata;
}

// "name-version(-build)?-python-abi-platform.whl"
PackageMetadata fromWheelName(std::string_view stem) {
    const auto parts = split(stem, '-');
    // The optional build part sits third, so the name and version keep their places and the
    // platform is read from the end.
    if (parts.size() != 5 && parts.size() != 6) return {};
    PackageMetadata metadata{.packageName = std::string(parts[0]), .version = std::string(parts[1])};
    if (!isPlainToken(metadata.packageName) || !isPlainToken(metadata.version)) return {};
    const std::string_view platform = parts.back();
    if (platform.starts_with("win")) metadata.os = kOsWindows;
    // Searched anywhere in the word because tags such as manylinux2014_x86_64 do not begin with
    // linux; "any" leaves the OS empty.
    if (platform.find("linux") != std::string_view::npos) metadata.os = kOsLinux;
    return metadata;
}

// Only name is lowered for the comparison, so suffix must be given in lower case; stem keeps the
// name's own case and is set only on true.
bool endsWith(std::string_view name, std::string_view suffix, std::string_view& stem) {
    // A name that is nothing but the suffix, such as ".deb", has no stem and is refused.
    if (name.size() <= suffix.size()) return false;
    std::string lower(name.substr(name.size() - suffix.size()));
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower != suffix) return false;
    stem = name.substr(0, name.size() - suffix.size());
    return true;
}

PackageMetadata fromAnyName(std::string_view name) {
    std::string_view stem;
    if (endsWith(name, ".deb", stem) || endsWith(name, ".udeb", stem) || endsWith(name, ".ddeb", stem)) {
        return fromDebName(stem);
    }
    if (endsWith(name, ".rpm", stem)) return fromRpmName(stem);
    if (endsWith(name, ".whl", stem)) return fromWheelName(stem);
    for (const char* suffix : kWindowsSuffixes) {
        if (!endsWith(name, suffix, stem)) continue;
        // "setup.exe" has no version to find, yet still comes back with the OS.
        PackageMetadata metadata = fromNameDashVersion(stem);
        // A zip names its platform when it is not Windows alone.
        if (metadata.os.empty()) metadata.os = kOsWindows;
        return metadata;
    }
    for (const char* suffix : kTarballSuffixes) {
        if (endsWith(name, suffix, stem)) return fromNameDashVersion(stem);
    }
    return {};
}

}  // namespace

Result<PackageMetadata> metadataFromFileName(std::string_view fileName) {
    PackageMetadata metadata = fromAnyName(fileName);
    if (metadata == PackageMetadata{}) return Failure{"the file name follows no known package pattern"};
    return metadata;
}

}  // namespace stowbench
