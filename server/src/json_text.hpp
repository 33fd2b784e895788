#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "repository_layout.hpp"

namespace stowbench {

using Json = nlohmann::ordered_json;

// Serialises without ever throwing on bytes that are no UTF-8: those become
// U+FFFD, so an error message may quote whatever the client sent.
std::string to_json_text(const Json& value, bool pretty = false);

std::string error_body(std::string_view message);

// A record as answered to clients: the four members the client shows first,
// then what else helps a reader.
Json record_to_json(const PackageRecord& record);

}  // namespace stowbench
