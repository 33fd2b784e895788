#pragma once

#include <string_view>

namespace stowbench {

// Where a web view starts: a path of the page's own files, or a URL
// elsewhere (which the shell refuses to open).
struct PageAddress {
    enum class Kind { AppPath, ExternalUrl };
    Kind kind;
    std::string_view value;
};

}  // namespace stowbench
