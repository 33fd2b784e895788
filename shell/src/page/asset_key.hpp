#pragma once

#include <string>
#include <string_view>

namespace stowbench {

// The table key for a relative path: "/" and "\" both separate segments,
// empty and "." segments are dropped, ".." is kept as it is (nothing is
// resolved, so such a key never matches), and the rest is joined with "/".
// "main.js", "./main.js", "a//b" and "a\b" give "/main.js", "/main.js",
// "/a/b" and "/a/b".
[[nodiscard]] std::string assetKey(std::string_view relativePath);

}  // namespace stowbench
