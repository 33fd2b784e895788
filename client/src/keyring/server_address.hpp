#pragma once
// A server's address as a token is filed under it: parsed strictly and
// written back in one form, so the window and the terminal command that
// type it differently ("HTTPS://Host:443/") still find the same entry.

#include "result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace stowbench {

struct ServerAddress {
    bool https = false;
    // Lower case; an IPv6 literal keeps its brackets.
    std::string host;
    std::uint16_t port = 0;
    // Empty, or "/a/b" without a trailing slash.
    std::string path;
};

// An absolute http:// or https:// address with no user part, query or
// fragment: a key that holds one of those is a mistake to refuse.
[[nodiscard]] Result<ServerAddress> parseServerAddress(std::string_view text);

// scheme://host[:port][/path], the port left out when it is the scheme's
// own: the one spelling a token is filed under.
[[nodiscard]] std::string canonicalServerAddress(const ServerAddress& address);

}  // namespace stowbench
