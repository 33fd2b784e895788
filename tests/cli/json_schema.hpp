#pragma once
// The part of JSON Schema the command's output schemas use (type, required,
// properties, additionalProperties: false, items, enum, minLength,
// pattern-free), enough to hold the output to its documented shape.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace stowbench::test {

// Empty when `value` fits `schema`, else where and why it does not.
[[nodiscard]] std::string schemaViolation(const nlohmann::json& schema, const nlohmann::json& value,
                                          const std::string& where = "$");

[[nodiscard]] nlohmann::json loadSchema(const std::string& name);

}  // namespace stowbench::test
