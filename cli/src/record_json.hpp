#pragma once
// A stored package as the command prints it in JSON: the server's member
// names, so a script reads the same names from both.

#include "server_answers.hpp"

#include <nlohmann/json.hpp>

namespace stowbench::cli {

[[nodiscard]] nlohmann::ordered_json recordJson(const StoredPackage& record);

}  // namespace stowbench::cli
