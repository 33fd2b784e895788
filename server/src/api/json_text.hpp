#pragma once

#include "repository_layout.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace stowbench {

using Json = nlohmann::ordered_json;

// Serialises without ever throwing on bytes that are no UTF-8: those become
// U+FFFD, so an error message may quote whatever the client sent.
std::string toJsonText(const Json& value, bool pretty = false);

std::string errorBody(std::string_view message);

// A record as answered to clients: the four members the client shows first,
// then what else helps a reader.
Json recordToJson(const PackageRecord& record);

// The text toJsonText() gives for a string or for recordToJson(record),
// written straight onto `out`. A list answer is written this way: building
// a tree of its records, printing it and freeing it took most of a page's
// time.
void appendJsonString(std::string& out, std::string_view text);
void appendRecordJson(std::string& out, const PackageRecord& record);

}  // namespace stowbench
