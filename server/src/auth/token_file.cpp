/*
 * Parses and edits the text of the token file without touching the file itself. parseTokenFile
 * splits each line with fields, checks the three parts and stops at the first fault, so a caller
 * gets all entries or none. tokenLine writes an entry in the form the parser reads. withTokenLine
 * and withoutToken work on the raw text, so the comments and spacing of other lines survive an
 * edit.
 */
#include "token_file.hpp"

#include <algorithm>
#include <set>

namespace stowbench {
namespace {

constexpr std::size_t kMaxNameBytes = 64;
constexpr std::size_t kDigestHexDigits = 64;

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The blank-separated fields of a line.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> result;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at])) ++at;
        const std::size_t start = at;
        while (at < line.size() && !isBlank(line[at])) ++at;
        // After trailing blanks start is the end of the line, which would otherwise add an empty
        // field.
        if (at > start) result.push_back(line.substr(start, at - start));
    }
    return result;
}

Result<std::string> parseDigest(std::string_view text) {
    // Tested before the format, so that a pasted secret gets its own message, one that does not
    // repeat it.
    if (text.starts_with(kSecretPrefix)) {
        return Failure{
            "the third field looks like a secret; the file holds only the SHA-256 of a secret "
            "(let 'stowbench-server token add' write the line)"};
    }
    const bool hex = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    if (text.size() != kDigestHexDigits || !hex) {
        return Failure{"the third field must be the SHA-256 of the secret in 64 hexadecimal digits"};
    }
    // Lower case gives each digest one spelling, so two lines that differ only in letter case
    // count as the same secret in parseTokenFile.
    std::string digest(text);
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    return digest;
}

}  // namespace

Result<void> checkTokenName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes || !std::all_of(name.begin(), name.end(), isNameChar)) {
        return Failure{"a token name is 1 to 64 letters, digits, '.', '_' or '-'"};
    }
    return {};
}

Result<ScopeSet> parseScopeList(std::string_view text) {
    ScopeSet scopes;
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = text.find(',', at);
        const std::string_view name = text.substr(at, comma == std::string_view::npos ? text.npos : comma - at);
        // An empty piece names no scope, so "", "read," and "read,,sync" all fail here, and a
        // parsed set has at least one scope.
        const auto scope = scopeNamed(name);
        // Only a known name is repeated back: the text may be anything.
        if (!scope) return Failure{"scopes are a comma-separated list of read, upload, sync and delete"};
        if (scopes.has(*scope)) return Failure{"the scope " + std::string(name) + " is given twice"};
        scopes.add(*scope);
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    return scopes;
}

std::string scopeListText(ScopeSet scopes) {
    std::string text;
    // The order is that of kAllScopes, not of the input: "sync,read" comes back as "read,sync".
    for (const Scope scope : kAllScopes) {
        if (!scopes.has(scope)) continue;
        if (!text.empty()) text += ',';
        text += scopeName(scope);
    }
    return text;
}

Result<std::vector<TokenEntry>> parseTokenFile(std::string_view text) {
    std::vector<TokenEntry> entries;
    std::set<std::string, std::less<>> names;
    std::set<std::string, std::less<>> digests;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        // Skipped lines count too, so the number matches what an editor shows.
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // Comment lines are checked too. The cast keeps bytes from 0x80 up, which may be negative
        // as char, from passing for control characters.
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f; })) {
            return Failure{where + "a control character"};
        }
        const std::vector<std::string_view> parts = fields(line);
        if (parts.empty() || parts.front().starts_with('#')) continue;
        if (parts.size() != 3) {
            return Failure{where + "expected NAME SCOPES SHA256, found " + std::to_string(parts.size()) + " fields"};
        }
        // Must come before the messages that repeat the name, since an unchecked field may hold
        // anything.
        if (const auto name = checkTokenName(parts[0]); !name) return Failure{where + name.reason()};
        if (names.contains(parts[0])) return Failure{where + "the name " + std::string(parts[0]) + " is used twice"};
        const auto scopes = parseScopeList(parts[1]);
        if (!scopes) return Failure{where + scopes.reason()};
        auto digest = parseDigest(parts[2]);
        if (!digest) return Failure{where + digest.reason()};
        // TokenRegistry::find looks up by digest, so two names for one secret would leave it
        // unclear whose scopes apply.
        if (digests.contains(*digest)) return Failure{where + "the same secret as an earlier line"};
        names.emplace(parts[0]);
        digests.insert(*digest);
        entries.push_back(TokenEntry{std::string(parts[0]), *scopes, std::move(*digest)});
    }
    return entries;
}

std::string tokenLine(const TokenEntry& entry) {
    return entry.name + " " + scopeListText(entry.scopes) + " " + entry.digest + "\n";
}

std::string withTokenLine(std::string_view text, std::string_view line) {
    std::string result(text);
    if (!result.empty() && !result.ends_with('\n')) result += '\n';
    result += line;
    return result;
}

Result<std::string> withoutToken(std::string_view text, std::string_view name) {
    std::string result;
    bool found = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // The piece includes its line feed, so kept lines go back byte for byte.
        const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(line.size());
        // Nothing but the name is looked at, so a token can be taken out of a file that
        // parseTokenFile would refuse.
        const std::vector<std::string_view> parts = fields(line.substr(0, line.find_first_of("\r\n")));
        if (!parts.empty() && parts.front() == name) {
            found = true;
            // The loop goes on, so a name that stands on two lines loses both.
            continue;
        }
        result += line;
    }
    if (!found) return Failure{"no token is named " + std::string(name)};
    return result;
}

}  // namespace stowbench
