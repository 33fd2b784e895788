/*
 * Parses the address, then allows a token by scheme or loopback host, handing on the parser's
 * reason when parsing fails.
 */
#include "token_transport.hpp"

#include "server_url.hpp"

#include <string>

namespace stowbench {

Result<void> checkTokenTransport(std::string_view url) {
    const Result<ServerUrl> parsed = parseServerUrl(url);
    if (!parsed) return Failure{parsed.reason()};
    if (parsed->scheme == "https" || isLoopbackHost(parsed->host)) return {};
    return Failure{std::string(kUnencryptedTokenRefusal)};
}

}  // namespace stowbench
