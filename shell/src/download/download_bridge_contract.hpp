#pragma once
// The shell's side of the download bridge's names: a row's Download in the
// window, saved by the shell where the user says and checked on the way.
// The contract is written down in shell/download_bridge.md; the page's
// side is frontend/download-bridge.js. A test holds both sides to it.

#include <string_view>

namespace stowbench::downloadbridge {

inline constexpr std::string_view kHandlerName = "stowbenchDownload";
inline constexpr std::string_view kProgressEventName = "stowbench-download-progress";

inline constexpr std::string_view kActionDownload = "download";
inline constexpr std::string_view kActionCancel = "cancel";

inline constexpr std::string_view kOutcomeSaved = "saved";
inline constexpr std::string_view kOutcomeMismatch = "mismatch";
inline constexpr std::string_view kOutcomeDeclined = "declined";
// As the upload bridge says them.
inline constexpr std::string_view kOutcomeResponse = "response";
inline constexpr std::string_view kOutcomeError = "error";
inline constexpr std::string_view kOutcomeCancelled = "cancelled";
inline constexpr std::string_view kOutcomeAccepted = "accepted";

}  // namespace stowbench::downloadbridge
