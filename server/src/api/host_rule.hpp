#pragma once

#include "result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

// Which names a request's Host may give. A page whose own name an attacker
// makes resolve to 127.0.0.1 (DNS rebinding) reaches a loopback server with
// that name in Host; answering only to loopback names keeps it out.
struct HostRule {
    bool loopbackNames = false;      // localhost, 127.x.x.x and [::1]
    std::vector<std::string> names;  // more names (lower case), from --allow-host
    int port = 0;                    // the port a Host must give

    // Without loopback names or names of its own, any Host will do.
    [[nodiscard]] bool enforced() const { return loopbackNames || !names.empty(); }
};

// Whether a listening address is a loopback one: localhost, 127.0.0.0/8 or
// ::1 (bracketed or not).
[[nodiscard]] bool isLoopbackHost(std::string_view host);

// The rule for a server listening on `host`:`port` with the extra names.
[[nodiscard]] HostRule hostRuleFor(std::string_view host, int port, std::vector<std::string> extraNames);

// Checks a request's Host header (absent: nothing) against the rule.
[[nodiscard]] Result<void> checkHostHeader(std::optional<std::string_view> header, const HostRule& rule);

// Whether `name` may be given to --allow-host: a DNS name, an IPv4 address,
// or an IPv6 address in brackets; no port.
[[nodiscard]] Result<std::string> parseAllowedHost(std::string_view name);

}  // namespace stowbench
