/*
 * Splits an address into scheme, host and port by string work alone, and decides whether a host
 * means this machine. The parser lowers scheme and host and strips IPv6 brackets, which is the
 * form the loopback test compares against. That test lowers its argument again, so it also takes a
 * host that did not come from the parser. Trimming an address for use as a base is separate and
 * checks nothing.
 */
#include "server_url.hpp"

#include <algorithm>
#include <cctype>

namespace stowbench {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative char values.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// 127.x.y.z written as four decimal numbers of at most 255.
bool isLoopbackIpv4(std::string_view host) {
    int parts = 0;
    std::size_t start = 0;
    while (start <= host.size()) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        const std::string_view part = host.substr(start, dot - start);
        // The digit and length tests come first, so std::stoi sees one to three digits and cannot
        // throw.
        if (!allDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
        if (parts == 0 && part != "127") return false;
        ++parts;
        start = dot + 1;
    }
    return parts == 4;
}

}  // namespace

Result<ServerUrl> parseServerUrl(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return Failure{"the server address " + std::string(url) + " does not begin with http:// or https://"};
    }
    ServerUrl parsed;
    parsed.scheme = lowered(url.substr(0, schemeEnd));
    if (parsed.scheme != "http" && parsed.scheme != "https") {
        return Failure{"the server address " + std::string(url) + " does not begin with http:// or https://"};
    }
    std::string_view rest = url.substr(schemeEnd + 3);
    // Cut before looking for '@' or ':', so that either may appear in a path or query. With no
    // delimiter, find_first_of gives npos and min keeps the whole rest.
    rest = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        return Failure{"the server address must not carry a user name or password; give the token instead"};
    }
    std::string_view port;
    // Brackets are handled apart because the colons inside them do not start a port: "[::1]:8080"
    // gives host "::1" and port "8080".
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return Failure{"the server address has an unclosed [ in its host"};
        parsed.host = lowered(rest.substr(1, close - 1));
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty() && after.front() != ':') return Failure{"the server address has text after its host"};
        if (!after.empty()) port = after.substr(1);
    } else {
        const std::size_t colon = rest.rfind(':');
        parsed.host = lowered(rest.substr(0, std::min(colon, rest.size())));
        if (colon != std::string_view::npos) port = rest.substr(colon + 1);
    }
    if (parsed.host.empty()) return Failure{"the server address " + std::string(url) + " names no host"};
    // An empty port is accepted and means none was named. The five-digit cap keeps std::stoi in
    // range; "99999" then fails the comparison.
    if (!port.empty() && (!allDigits(port) || port.size() > 5 || std::stoi(std::string(port)) > 65535)) {
        return Failure{"the server address " + std::string(url) + " has a port that is not a number up to 65535"};
    }
    parsed.port = std::string(port);
    return parsed;
}

bool isLoopbackHost(std::string_view host) {
    const std::string name = lowered(host);
    if (name == "localhost" || name == "localhost." || name == "::1") return true;
    // The suffix includes its dot, so "app.localhost" counts and "mylocalhost" does not.
    if (name.size() > 10 && (name.ends_with(".localhost") || name.ends_with(".localhost."))) return true;
    return isLoopbackIpv4(name);
}

std::string normalizedServerAddress(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    // A non-blank character exists here, so find_last_not_of cannot give npos.
    text = text.substr(first, text.find_last_not_of(kBlank) - first + 1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace stowbench
