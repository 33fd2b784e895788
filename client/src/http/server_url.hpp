#pragma once
// A server's base address taken apart far enough to decide how a request
// may travel to it: scheme, host and port. Plain string work, no lookup.

#include "result.hpp"

#include <string>
#include <string_view>

namespace stowbench {

struct ServerUrl {
    std::string scheme;  // "http" or "https", lower case
    std::string host;    // without brackets for IPv6, lower case
    std::string port;    // empty when the address names none
};

// Only http:// and https:// addresses with a host are accepted.
[[nodiscard]] Result<ServerUrl> parseServerUrl(std::string_view url);

// localhost (and names below it), 127.0.0.0/8 and ::1: traffic that never
// leaves the machine.
[[nodiscard]] bool isLoopbackHost(std::string_view host);

// The base address as requests are formed from it: white space at both
// ends and every trailing '/' removed, as the page does.
[[nodiscard]] std::string normalizedServerAddress(std::string_view text);

}  // namespace stowbench
