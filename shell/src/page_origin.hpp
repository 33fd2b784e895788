#pragma once
// The shell's private origin that serves the page. It is the same in every
// run: the web view keeps local storage per origin, and the saved server
// address lives there.

#include <string_view>

namespace stowbench {

inline constexpr std::string_view kPageScheme = "stowbench";
inline constexpr std::string_view kPageOrigin = "stowbench://localhost";
inline constexpr std::string_view kPageStartUrl = "stowbench://localhost/";

// True when the URL lies on the page origin: the origin itself, or the
// origin followed by "/", "?" or "#". "stowbench://localhost.example/" or a
// port are another origin.
[[nodiscard]] bool isOnPageOrigin(std::string_view url);

}  // namespace stowbench
