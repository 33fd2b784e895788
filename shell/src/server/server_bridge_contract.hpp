#pragma once
// The shell's side of the server bridge's names: the page's requests to
// the server and its token, carried by the shell. The contract is written
// down in shell/upload_bridge.md; the page's side is
// frontend/server-bridge.js. A test holds both sides to it.

#include <string_view>

namespace stowbench::serverbridge {

inline constexpr std::string_view kHandlerName = "stowbenchServer";

inline constexpr std::string_view kActionRequest = "request";
inline constexpr std::string_view kActionTokenStatus = "token-status";
inline constexpr std::string_view kActionSaveToken = "save-token";
inline constexpr std::string_view kActionForgetToken = "forget-token";
inline constexpr std::string_view kActionBodyOpen = "body-open";
inline constexpr std::string_view kActionBodyPart = "body-part";
inline constexpr std::string_view kActionBodyDrop = "body-drop";

inline constexpr std::string_view kOutcomeResponse = "response";
inline constexpr std::string_view kOutcomeError = "error";
inline constexpr std::string_view kOutcomeToken = "token";
inline constexpr std::string_view kOutcomeBody = "body";
inline constexpr std::string_view kOutcomeHeld = "held";

}  // namespace stowbench::serverbridge
