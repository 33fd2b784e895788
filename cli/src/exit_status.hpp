#pragma once
// The command's exit statuses, as its manual page lists them.

namespace stowbench::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotAllowed = 3;   // authentication or permission
inline constexpr int kExitUnreachable = 4;  // the server could not be reached

}  // namespace stowbench::cli
