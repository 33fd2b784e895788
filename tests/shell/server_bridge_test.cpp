// The server bridge's messages and the shell's side of its written
// contract (the server bridge's JSON block in shell/upload_bridge.md).

#include "server_bridge_contract.hpp"
#include "server_message.hpp"
#include "upload_message.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace stowbench::test {
namespace {

using nlohmann::json;

json serverContract() {
    std::ifstream file(STOWBENCH_BRIDGE_CONTRACT);
    EXPECT_TRUE(file) << "cannot read " << STOWBENCH_BRIDGE_CONTRACT;
    std::stringstream text;
    text << file.rdbuf();
    const std::string document = text.str();
    const auto section = document.find("# The server bridge");
    const std::string open = "```json\n";
    const auto start = document.find(open, section);
    const auto end = document.find("```", start + open.size());
    if (section == std::string::npos || start == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "the contract has no server bridge JSON block";
        return json::object();
    }
    return json::parse(document.substr(start + open.size(), end - start - open.size()));
}

json sampleValue(const std::string& action, const std::string& member) {
    if (member == "action") return action;
    if (member == "method") return "GET";
    if (member == "server") return "https://repo.example.com";
    if (member == "path") return "/packages?package=p";
    if (member == "token") return "stw_secret";
    ADD_FAILURE() << "no sample value for \"" << member << "\"";
    return json();
}

TEST(ServerBridgeContract, TheShellReadsEveryMessageUnderItsContractNames) {
    const json terms = serverContract();
    EXPECT_EQ(terms["handler"], std::string(serverbridge::kHandlerName));
    const std::vector<std::string> actions = {
        std::string(serverbridge::kActionRequest), std::string(serverbridge::kActionTokenStatus),
        std::string(serverbridge::kActionSaveToken), std::string(serverbridge::kActionForgetToken)};
    ASSERT_EQ(terms["messages"].size(), actions.size());
    for (const auto& action : actions) {
        json message = json::object();
        for (const auto& member : terms["messages"][action]) message[member] = sampleValue(action, member);
        ASSERT_TRUE(std::holds_alternative<ServerBridgeRequest>(parseServerBridgeRequest(message.dump()))) << action;
        for (const auto& member : terms["messages"][action]) {
            json without = message;
            without.erase(member.get<std::string>());
            EXPECT_TRUE(std::holds_alternative<ServerBridgeParseError>(parseServerBridgeRequest(without.dump())))
                << action << " without " << member;
        }
    }
}

TEST(ServerBridgeContract, EveryReplyCarriesExactlyItsContractMembers) {
    const json terms = serverContract();
    const std::vector<std::pair<std::string, std::string>> replies = {
        {"response", responseReply(200, "[]")}, {"error", errorReply("refused")}, {"token", tokenReply(true)}};
    ASSERT_EQ(terms["replies"].size(), replies.size());
    for (const auto& [outcome, text] : replies) {
        const json reply = json::parse(text);
        EXPECT_EQ(reply["outcome"], outcome);
        std::vector<std::string> members;
        for (const auto& item : reply.items()) members.push_back(item.key());
        std::vector<std::string> expected = terms["replies"][outcome].get<std::vector<std::string>>();
        std::sort(members.begin(), members.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(members, expected) << outcome;
    }
}

TEST(ServerMessage, RefusesWhatCouldChangeTheRequestAndNeverQuotesAToken) {
    const std::string refused[] = {
        R"({"action":"request","method":"PUT","server":"http://h","path":"/p"})",
        R"({"action":"request","method":"GET","server":"http://h","path":"p"})",
        R"({"action":"request","method":"GET","server":"http://h","path":"/p q"})",
        R"({"action":"request","method":"GET","server":"http://h","path":"/p\r\nX: y"})",
        R"({"action":"request","method":"GET","server":"file:///etc","path":"/p"})",
        R"({"action":"token-status","server":7})",
        R"({"action":"steal-token","server":"http://h"})",
        R"(["save-token"])",
        R"({"action":"save-token","server":"http://h","token":"stw_secret_1",)",
    };
    for (const auto& text : refused) {
        const auto parsed = parseServerBridgeRequest(text);
        ASSERT_TRUE(std::holds_alternative<ServerBridgeParseError>(parsed)) << text;
        EXPECT_EQ(std::get<ServerBridgeParseError>(parsed).reason.find("stw_secret"), std::string::npos);
    }
}

TEST(ServerMessage, TheServerOfAnUploadIsItsAddressWithoutTheUploadPath) {
    EXPECT_EQ(serverOfUploadUrl("https://h:8443/stow/packages/upload"), "https://h:8443/stow");
    EXPECT_EQ(serverOfUploadUrl("http://127.0.0.1:8080/packages/upload"), "http://127.0.0.1:8080");
    EXPECT_EQ(serverOfUploadUrl("http://h/other"), "http://h/other");
}

}  // namespace
}  // namespace stowbench::test
