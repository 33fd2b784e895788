/*
 * Looks the token up first and checks the transport only when there is one, so a server without a
 * token is not refused here.
 */
#include "request_token.hpp"

#include "token_keyring.hpp"
#include "token_transport.hpp"

namespace stowbench {

Result<std::optional<std::string>> tokenToSend(const std::string_view server) {
    auto token = lookUpToken(server);
    if (!token || !token->has_value()) return std::optional<std::string>{};
    if (const auto allowed = checkTokenTransport(server); !allowed) return Failure{allowed.reason()};
    return std::move(*token);
}

}  // namespace stowbench
