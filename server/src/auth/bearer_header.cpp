/*
 * Takes the token out of an Authorization value without copying it. Blanks at both ends go first,
 * then the scheme is compared, then the rest is checked as a body followed by padding. The result
 * is a view into the caller's text, so it is valid only as long as that text is.
 */
#include "bearer_header.hpp"

#include <algorithm>

namespace stowbench {
namespace {

// Far above a secret of this server; a longer one is no token of ours.
constexpr std::size_t kMaxTokenBytes = 1024;

bool isToken68Char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '+' || c == '/';
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

Result<std::string_view> parseBearerHeader(std::string_view value) {
    while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
    while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
    constexpr std::string_view kScheme = "bearer";
    // The size test comes first so that the index and the comparison stay inside the value. A bare
    // "Bearer " is trimmed to six characters and fails here.
    const bool bearer =
        value.size() > kScheme.size() && isBlank(value[kScheme.size()]) &&
        std::equal(kScheme.begin(), kScheme.end(), value.begin(), [](char expected, char given) {
            return expected == (given >= 'A' && given <= 'Z' ? static_cast<char>(given - 'A' + 'a') : given);
        });
    if (!bearer) return Failure{"the Authorization header must be \"Bearer\" followed by a token"};
    std::string_view token = value.substr(kScheme.size());
    while (!token.empty() && isBlank(token.front())) token.remove_prefix(1);
    // token68: its characters, then any '=' padding.
    const std::size_t body = token.find_first_of('=');
    const std::string_view chars = token.substr(0, body);
    const bool padding =
        body == std::string_view::npos ||
        std::all_of(token.begin() + static_cast<std::ptrdiff_t>(body), token.end(), [](char c) { return c == '='; });
    // For "ab==" body is 2, chars is "ab" and the padding passes; "ab=c" fails on the c, and "=="
    // fails because chars is empty.
    if (chars.empty() || !padding || !std::all_of(chars.begin(), chars.end(), isToken68Char)) {
        return Failure{"the Authorization header's token has characters a token cannot have"};
    }
    if (token.size() > kMaxTokenBytes) return Failure{"the Authorization header's token is too long"};
    return token;
}

}  // namespace stowbench
