#pragma once
// The token that goes with a request to a server, if one is saved, and
// whether it may go at all. Blocks on the desktop's keyring: call it off
// the thread that draws.

#include "result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace stowbench {

// Nothing when no token is saved for `server` or the keyring cannot be
// asked (the server's 401 then says a token is missing, and the token
// field says why the keyring did not answer); a refusal when a saved token
// would travel in the clear.
[[nodiscard]] Result<std::optional<std::string>> tokenToSend(std::string_view server);

}  // namespace stowbench
