#pragma once
// Whether a bearer token may go with a request to an address: never in the
// clear over the network, since anyone on the way could read and reuse it.

#include "result.hpp"

#include <string_view>

namespace stowbench {

inline constexpr std::string_view kUnencryptedTokenRefusal =
    "The token would travel unencrypted; use https:// for this server.";

// https:// anywhere, http:// to a loopback host only; any other address
// (or one that does not parse) is refused with the reason.
[[nodiscard]] Result<void> checkTokenTransport(std::string_view url);

}  // namespace stowbench
