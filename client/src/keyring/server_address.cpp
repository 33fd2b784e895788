/*
 * Parses a server address into scheme flag, host, port and path, and writes such a value back in
 * one canonical spelling. Addresses that differ only in the letter case of scheme or host, a
 * spelled-out default port or trailing slashes therefore end as the same text. The parser does all
 * the checking and stops at the first failure. The writer checks nothing and relies on the form
 * the parser leaves: a lower-case host with its IPv6 brackets, and a path without a trailing
 * slash.
 */
#include "server_address.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace stowbench {

namespace {

std::string lowerCase(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// Only the text is lowered, so the prefix must be passed in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lowerCase(text.substr(0, prefix.size())) == prefix;
}

bool isHostNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_';
}

bool isIpv6LiteralChar(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.'; }

// A path may hold what a URL path holds, but no space or control byte that
// would change the request line.
bool isPathChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f;
}

Result<std::uint16_t> parsePort(std::string_view digits) {
    // At most five digits fit an unsigned, so the from_chars result needs no check. "99999"
    // converts and then fails the range test.
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return Failure{"the port must be a number from 1 to 65535"};
    unsigned value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (value == 0 || value > 65535) return Failure{"the port must be a number from 1 to 65535"};
    return static_cast<std::uint16_t>(value);
}

Result<std::string> parseHost(std::string_view host) {
    if (host.empty()) return Failure{"the address names no host"};
    if (host.front() == '[') {
        // The shortest literal accepted is four characters, as in "[::]"; the length test also
        // keeps the iterators around the brackets in range.
        if (host.size() < 4 || host.back() != ']' || !std::all_of(host.begin() + 1, host.end() - 1, isIpv6LiteralChar))
            return Failure{"the host's IPv6 address is not valid"};
        // The brackets stay, so that a port can be appended to the host without ambiguity.
        return lowerCase(host);
    }
    // A colon is not among these characters, so an IPv6 address without brackets is refused.
    if (!std::all_of(host.begin(), host.end(), isHostNameChar))
        return Failure{"the host name may hold only letters, digits, '-', '_' and '.'"};
    return lowerCase(host);
}

}  // namespace

Result<ServerAddress> parseServerAddress(std::string_view text) {
    ServerAddress address;
    std::string_view rest;
    if (startsWithNoCase(text, "https://")) {
        address.https = true;
        rest = text.substr(8);
    } else if (startsWithNoCase(text, "http://")) {
        rest = text.substr(7);
    } else {
        return Failure{"the server address must start with http:// or https://"};
    }
    // Tested on the whole rest before it is split, so neither mark can end up in host or path.
    if (rest.find_first_of("?#") != std::string_view::npos)
        return Failure{"the server address may hold no query or fragment"};
    const std::size_t pathStart = rest.find('/');
    // Without a slash pathStart is npos and substr takes the whole rest.
    const std::string_view authority = rest.substr(0, pathStart);
    std::string_view path = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
    if (authority.find('@') != std::string_view::npos)
        return Failure{"the server address may hold no user name or password"};

    // The port's colon is the last one outside an IPv6 literal's brackets.
    const std::size_t bracketEnd = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    std::string_view host = authority;
    address.port = address.https ? 443 : 80;
    // In "[::1]" the last colon comes before the bracket, so the default port stays; in
    // "[::1]:8443" it comes after and starts the port. A colon with nothing behind it is refused
    // by parsePort.
    if (colon != std::string_view::npos && (bracketEnd == std::string_view::npos || colon > bracketEnd)) {
        host = authority.substr(0, colon);
        const auto port = parsePort(authority.substr(colon + 1));
        if (!port) return Failure{port.reason()};
        address.port = *port;
    }
    auto parsedHost = parseHost(host);
    if (!parsedHost) return Failure{parsedHost.reason()};
    address.host = std::move(*parsedHost);

    if (!std::all_of(path.begin(), path.end(), isPathChar))
        return Failure{"the server address's path may hold no space or control character"};
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // A path of "/" alone has become empty, the same as no path.
    address.path = std::string(path);
    return address;
}

std::string canonicalServerAddress(const ServerAddress& address) {
    std::string text = address.https ? "https://" : "http://";
    text += address.host;
    if (address.port != (address.https ? 443 : 80)) text += ":" + std::to_string(address.port);
    text += address.path;
    return text;
}

}  // namespace stowbench
