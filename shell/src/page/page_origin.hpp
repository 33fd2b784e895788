#pragma once
// The shell's private origin that serves the page. It is the same in every
// run: the web view keeps local storage per origin, and the saved server
// address lives there.

#include "page_address.hpp"
#include "result.hpp"

#include <string>
#include <string_view>

namespace stowbench {

inline constexpr std::string_view kPageScheme = "stowbench";
inline constexpr std::string_view kPageOrigin = "stowbench://localhost";

// True when the URL lies on the page origin: the origin itself, or the
// origin followed by "/", "?" or "#". "stowbench://localhost.example/" or a
// port are another origin.
[[nodiscard]] bool isOnPageOrigin(std::string_view url);

// The address a window's web view opens first. An app path lies under the
// page origin, keyed as the asset table keys it; index.html, which the root
// answers with, opens as the root itself, so the page's address is the bare
// origin. An external URL fails: the view is kept on the page origin.
[[nodiscard]] Result<std::string> pageStartUrl(const PageAddress& address);

}  // namespace stowbench
