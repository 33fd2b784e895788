#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace stowbench {

// Changes the token file in one step: `change` gets its text (nullopt when
// there is no file yet) and gives the new text, which replaces the file
// through a new file renamed over it, so that the server never reads half
// of it. The new file has mode 0600 and the owner of the old one (of its
// folder, for a first file made by root), so that a server running as
// another user still reads it. Two changes at once wait for each other.
// Throws std::runtime_error saying what failed; `change` may throw too.
void changeTokenFile(const std::filesystem::path& file,
                     const std::function<std::string(const std::optional<std::string>&)>& change);

}  // namespace stowbench
