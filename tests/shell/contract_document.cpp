/*
 * Cuts a JSON block out of a contract document and turns its parts into lists of strings that
 * tests can compare. The parsed result of contractBlock is what names and keysOf are applied to,
 * and sorted removes differences in order.
 */
#include "contract_document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace stowbench::test {

using nlohmann::json;

json contractBlock(const std::filesystem::path& document, const std::string_view section) {
    std::ifstream file(document);
    EXPECT_TRUE(file) << "cannot read " << document;
    std::stringstream text;
    text << file.rdbuf();
    const std::string whole = text.str();
    const auto from = section.empty() ? 0 : whole.find(section);
    const std::string open = "```json\n";
    const auto start = from == std::string::npos ? std::string::npos : whole.find(open, from);
    // The search starts behind the opening fence, whose own backticks would otherwise match. A
    // miss at any step is passed on as npos, so the single check below covers them all.
    const auto end = start == std::string::npos ? std::string::npos : whole.find("```", start + open.size());
    if (end == std::string::npos) {
        ADD_FAILURE() << document << " has no JSON block" << (section.empty() ? "" : " after ") << section;
        return json::object();
    }
    return json::parse(whole.substr(start + open.size(), end - start - open.size()));
}

std::vector<std::string> names(const json& list) { return list.get<std::vector<std::string>>(); }

std::vector<std::string> keysOf(const json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace stowbench::test
