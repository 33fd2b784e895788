/*
 * Decides whether a request's Host header names this server. hostRuleFor() builds the rule from
 * the listening address, and checkHostHeader() splits each header into name and port and compares
 * both. Names are compared in lower case with IPv6 brackets removed; splitHost() and
 * parseAllowedHost() both produce that form, so entries in the rule's names must have it too.
 */
#include "host_rule.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace stowbench {
namespace {

std::string lowerCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isIpv4Loopback(std::string_view text) {
    int parts = 0;
    int first = -1;
    while (!text.empty()) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        int value = -1;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || part.size() > 3 || error != std::errc() || end != part.data() + part.size() ||
            value > 255) {
            return false;
        }
        if (parts++ == 0) first = value;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
        // A dot with nothing after it would otherwise end the loop as if the address were
        // complete.
        if (dot != std::string_view::npos && text.empty()) return false;
    }
    return parts == 4 && first == 127;
}

// A host name without brackets or port, lower case.
bool isLoopbackName(std::string_view name) { return name == "localhost" || name == "::1" || isIpv4Loopback(name); }

struct HostAndPort {
    std::string name;  // lower case, IPv6 without brackets
    std::optional<int> port;
};

// Splits "[::1]:8080" into "::1" and 8080. Without brackets the first colon ends the name, so a
// bare "::1" has an empty name and is refused.
std::optional<HostAndPort> splitHost(std::string_view header) {
    HostAndPort parsed;
    std::string_view rest;
    if (header.starts_with('[')) {
        const std::size_t close = header.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        parsed.name = lowerCase(header.substr(1, close - 1));
        rest = header.substr(close + 1);
    } else {
        const std::size_t colon = header.find(':');
        parsed.name = lowerCase(header.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : header.substr(colon);
    }
    if (parsed.name.empty()) return std::nullopt;
    if (rest.empty()) return parsed;
    // Only a port may follow the closing bracket: "[::1]x" is malformed.
    if (rest.front() != ':') return std::nullopt;
    rest.remove_prefix(1);
    int port = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
    // A colon without digits, as in "localhost:", is malformed too and does not mean the default
    // port.
    if (rest.empty() || error != std::errc() || end != rest.data() + rest.size() || port > 65535) return std::nullopt;
    parsed.port = port;
    return parsed;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    return isLoopbackName(lowerCase(host));
}

// `extraNames` must already be in the form parseAllowedHost() returns. With a host that is not
// loopback and no extra names, the rule accepts any Host.
HostRule hostRuleFor(std::string_view host, int port, std::vector<std::string> extraNames) {
    return HostRule{isLoopbackHost(host), std::move(extraNames), port};
}

Result<void> checkHostHeader(std::optional<std::string_view> header, const HostRule& rule) {
    // A request without a Host header passes even when the rule is enforced.
    if (!rule.enforced() || !header) return {};
    const std::string quoted = "\"" + std::string(*header) + "\"";
    const auto host = splitHost(*header);
    if (!host) return Failure{"Host " + quoted + " is malformed"};
    // No port in Host means the scheme's default, 80 for plain HTTP.
    if (host->port.value_or(80) != rule.port) {
        return Failure{"Host " + quoted + " does not name this server's port " + std::to_string(rule.port)};
    }
    // Loopback names count only when the server listens on a loopback address; extra names count
    // on any address.
    const bool known = (rule.loopbackNames && isLoopbackName(host->name)) ||
                       std::find(rule.names.begin(), rule.names.end(), host->name) != rule.names.end();
    if (!known) {
        return Failure{"Host " + quoted +
                       " is not a name of this server; it answers to localhost, 127.0.0.1 and [::1] when it listens "
                       "on a loopback address, and to the names given with --allow-host"};
    }
    return {};
}

Result<std::string> parseAllowedHost(std::string_view name) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    if (name.starts_with('[') && name.ends_with(']') && name.size() > 2) {
        const std::string_view inner = name.substr(1, name.size() - 2);
        const bool ipv6 = std::all_of(inner.begin(), inner.end(),
                                      [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':'; });
        // Returned without brackets, as splitHost() gives an IPv6 name: "[FD00::1]" becomes
        // "fd00::1".
        if (ipv6) return lowerCase(inner);
    }
    // Brackets and colons are not among the characters allowed here, so "repo.example:8080" and a
    // bracketed text that failed the test above are refused.
    const bool hostName = !name.empty() && name.size() <= 253 && name.front() != '-' && name.front() != '.' &&
                          std::all_of(name.begin(), name.end(), [](char c) {
                              return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
                          });
    if (!hostName) {
        return Failure{
            "--allow-host needs a host name or address without a port, such as repo.example or [fd00::1], "
            "got " +
            quoted};
    }
    return lowerCase(name);
}

}  // namespace stowbench
