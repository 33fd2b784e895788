#pragma once

#include "access_scope.hpp"
#include "result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

// The prefix of every secret this server makes, so that secret scanners can
// recognise a leaked one.
inline constexpr std::string_view kSecretPrefix = "stwb_";

// One line of the token file: a name, its scopes and the SHA-256 of its
// secret (lower-case hexadecimal). The secret itself is never stored.
struct TokenEntry {
    std::string name;
    ScopeSet scopes;
    std::string digest;
};

// A token's name: 1 to 64 of A-Z a-z 0-9 . _ -, so that it can stand in a
// log line and an answer as it is.
[[nodiscard]] Result<void> checkTokenName(std::string_view name);

// A comma-separated list of scopes out of read, upload, sync and delete.
[[nodiscard]] Result<ScopeSet> parseScopeList(std::string_view text);
[[nodiscard]] std::string scopeListText(ScopeSet scopes);

// The token file: one token a line, "NAME SCOPES DIGEST" separated by
// blanks; empty lines and lines starting with '#' are skipped. A failure
// names the line; it never repeats a digest or anything that may be a
// secret.
[[nodiscard]] Result<std::vector<TokenEntry>> parseTokenFile(std::string_view text);

// The line for `entry`, with its line feed.
[[nodiscard]] std::string tokenLine(const TokenEntry& entry);

// The file's text with `line` appended (after a line feed, when the last
// line lacks one).
[[nodiscard]] std::string withTokenLine(std::string_view text, std::string_view line);

// The file's text without the token named `name`; every other line stays
// as it was. Fails when no line has that name.
[[nodiscard]] Result<std::string> withoutToken(std::string_view text, std::string_view name);

}  // namespace stowbench
