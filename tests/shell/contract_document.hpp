#pragma once
// A bridge's written contract (shell/*_bridge.md) as the contract tests read
// it: the JSON block of the document, and the lists of names inside it.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench::test {

// The first JSON block after the heading `section` (from the document's
// start when empty); a test failure and an empty object when there is none.
[[nodiscard]] nlohmann::json contractBlock(const std::filesystem::path& document, std::string_view section = {});

// A contract's list of names, in its order.
[[nodiscard]] std::vector<std::string> names(const nlohmann::json& list);

// The member names of a message or reply, in its order.
[[nodiscard]] std::vector<std::string> keysOf(const nlohmann::json& object);

[[nodiscard]] std::vector<std::string> sorted(std::vector<std::string> values);

}  // namespace stowbench::test
