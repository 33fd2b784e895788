#pragma once
// Access tokens kept in the desktop's Secret Service (libsecret), one per
// server under its normalised address, so the window and the terminal
// command share an entry. Every call waits for the service on D-Bus:
// keep it off a thread that draws. `server` is the address as typed
// (parseServerAddress says what is accepted); no reason given here ever
// holds a token.

#include "result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace stowbench {

// The Secret Service schema of our entries and the attribute that names
// the server, for tools that look at the keyring (secret-tool).
inline constexpr std::string_view kTokenSchemaName = "com.hovar.stowbench.ServerToken";
inline constexpr std::string_view kTokenServerAttribute = "server";

// Saves `token` for `server`, replacing one saved before.
[[nodiscard]] Result<void> saveToken(std::string_view server, std::string_view token);

// The token saved for `server`, or nothing when there is none.
[[nodiscard]] Result<std::optional<std::string>> lookUpToken(std::string_view server);

// Whether a token is saved for `server`, without keeping it in memory.
[[nodiscard]] Result<bool> hasToken(std::string_view server);

// Removes the token saved for `server`; having none is not an error.
[[nodiscard]] Result<void> forgetToken(std::string_view server);

}  // namespace stowbench
