#pragma once
// The shell's side of the upload bridge's names. The contract is written
// down once, in shell/upload_bridge.md; the page's side is
// frontend/bridge-contract.js. A test holds both sides to it.

#include <string_view>

namespace stowbench::bridge {

inline constexpr std::string_view kHandlerName = "stowbenchUpload";
inline constexpr std::string_view kProgressEventName = "stowbench-upload-progress";

inline constexpr std::string_view kActionStart = "start";
inline constexpr std::string_view kActionCancel = "cancel";
inline constexpr std::string_view kActionDescribe = "describe";
inline constexpr std::string_view kActionHash = "hash";
inline constexpr std::string_view kActionQueue = "queue";
inline constexpr std::string_view kActionQueueFinished = "queue-finished";

inline constexpr std::string_view kOutcomeResponse = "response";
inline constexpr std::string_view kOutcomeError = "error";
inline constexpr std::string_view kOutcomeCancelled = "cancelled";
inline constexpr std::string_view kOutcomeNotChosen = "not-chosen";
inline constexpr std::string_view kOutcomeAccepted = "accepted";
inline constexpr std::string_view kOutcomeDescribed = "described";
inline constexpr std::string_view kOutcomeHashed = "hashed";

// Where a described file's values come from.
inline constexpr std::string_view kSourcePackage = "package";
inline constexpr std::string_view kSourceFileName = "file-name";
inline constexpr std::string_view kSourceNone = "none";

inline constexpr std::string_view kPhaseHash = "hash";
inline constexpr std::string_view kPhaseSend = "send";

}  // namespace stowbench::bridge
