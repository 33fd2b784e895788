/*
 * Checks a JSON value against a schema by walking both together and stopping at the first
 * mismatch. Each level adds its member name or index to the path, so a message can begin with
 * "$[0].sha256". An empty string means the value fits, and it is passed up unchanged through the
 * recursion. A broken schema is told apart from a bad value by an exception: an unknown type name,
 * an unreadable file or invalid JSON throws.
 */
#include "json_schema.hpp"

#include <fstream>
#include <stdexcept>

namespace stowbench::test {

namespace {

bool hasType(const nlohmann::json& value, const std::string& type) {
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "string") return value.is_string();
    // 3 is an integer here but 3.0 is not, because the parser keeps the latter as floating point;
    // "number" accepts both.
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    if (type == "boolean") return value.is_boolean();
    if (type == "null") return value.is_null();
    throw std::runtime_error("the schema names an unknown type " + type);
}

}  // namespace

std::string schemaViolation(const nlohmann::json& schema, const nlohmann::json& value, const std::string& where) {
    if (const auto type = schema.find("type"); type != schema.end()) {
        bool fits = false;
        if (type->is_array()) {
            // A list of types is satisfied by one match: null fits ["string", "null"] through its
            // second entry.
            for (const auto& each : *type) fits = fits || hasType(value, each.get<std::string>());
        } else {
            fits = hasType(value, type->get<std::string>());
        }
        if (!fits) return where + " is not of type " + type->dump() + ": " + value.dump();
    }
    if (const auto choices = schema.find("enum"); choices != schema.end()) {
        if (std::find(choices->begin(), choices->end(), value) == choices->end()) {
            return where + " is none of " + choices->dump() + ": " + value.dump();
        }
    }
    if (const auto least = schema.find("minLength"); least != schema.end() && value.is_string()) {
        // The length is counted in bytes of UTF-8, and a value that is not a string passes.
        if (value.get<std::string>().size() < least->get<std::size_t>()) return where + " is too short";
    }
    if (value.is_object()) {
        const nlohmann::json properties = schema.value("properties", nlohmann::json::object());
        for (const auto& name : schema.value("required", nlohmann::json::array())) {
            if (!value.contains(name.get<std::string>())) return where + " lacks " + name.get<std::string>();
        }
        for (const auto& [name, member] : value.items()) {
            // The check must come before properties[name], since reading an absent key of a const
            // object is undefined.
            if (properties.contains(name)) {
                if (std::string why = schemaViolation(properties[name], member, where + "." + name); !why.empty()) {
                    return why;
                }
            } else if (schema.value("additionalProperties", true) == false) {
                return where + " has a member the schema does not know: " + name;
            }
        }
    }
    if (value.is_array()) {
        if (const auto items = schema.find("items"); items != schema.end()) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                // One schema serves all the elements, so an empty array fits.
                if (std::string why = schemaViolation(*items, value[i], where + "[" + std::to_string(i) + "]");
                    !why.empty()) {
                    return why;
                }
            }
        }
    }
    return {};
}

nlohmann::json loadSchema(const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(STOWBENCH_CLI_SCHEMA_DIR) / name;
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read the schema " + path.string());
    return nlohmann::json::parse(file);
}

}  // namespace stowbench::test
