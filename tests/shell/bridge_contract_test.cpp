// The shell's side of the upload bridge against its written contract
// (shell/upload_bridge.md): a member renamed on one side only fails here.

#include "bridge_contract.hpp"

#include "contract_document.hpp"
#include "upload_message.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace stowbench::test {
namespace {

using nlohmann::json;

// The document is read and parsed again on each call. No section is named, so the first JSON block
// in it is the one used.
json contract() { return contractBlock(STOWBENCH_BRIDGE_CONTRACT); }

// A valid value for every member a start message may carry; a member the
// contract names but this table lacks is a contract change to look at.
json sampleValue(const std::string& member) {
    // Built once, on the first call, and shared by the later ones. The values have to be ones the
    // parser accepts, because the tests remove one member at a time and expect that alone to cause
    // the refusal.
    static const std::map<std::string, json> samples = {
        {"action", std::string(bridge::kActionStart)},
        {"url", "http://127.0.0.1:8080/packages/upload"},
        {"os", "linux"},
        {"package", "p"},
        {"version", "1"},
        {"distro", "debian"},
        {"release", "12"},
        {"name", "p.deb"},
        {"size", 7},
        {"lastModified", 1797328033000},
        {"type", ""},
    };
    // The lookup uses find because at() would throw. An unlisted member records a failure that
    // names it, and the null returned below lets the calling test run on.
    const auto found = samples.find(member);
    if (found == samples.end()) ADD_FAILURE() << "no sample value for \"" << member << "\"";
    return found == samples.end() ? json() : found->second;
}

// Builds the message from the contract's lists alone, so a member renamed in the document is sent
// under its new name and the parser no longer finds it. Optional members are left out; tests that
// need them add them afterwards.
json startFromContract(const json& terms) {
    json file = json::object();
    for (const auto& member : names(terms["messages"]["start.file"])) file[member] = sampleValue(member);
    json start = json::object();
    for (const auto& member : names(terms["messages"]["start"])) {
        // The member "file" holds the object built above from "start.file", so it has no entry of
        // its own in the sample table.
        start[member] = member == "file" ? file : sampleValue(member);
    }
    return start;
}

TEST(BridgeContract, NamesTheHandlerAndTheProgressEventAsTheShellDoes) {
    const json terms = contract();
    EXPECT_EQ(terms["handler"], std::string(bridge::kHandlerName));
    EXPECT_EQ(terms["progressEvent"], std::string(bridge::kProgressEventName));
    // The name is searched for together with its quotation marks, so a longer event name that
    // merely contains it would not pass.
    EXPECT_NE(progressScript("{}").find("\"" + terms["progressEvent"].get<std::string>() + "\""), std::string::npos);
}

TEST(BridgeContract, TheShellReadsEveryMemberOfAStartUnderItsContractName) {
    const json terms = contract();
    const json start = startFromContract(terms);
    // This has to hold before the loops below mean anything: if the complete message were refused,
    // every shortened one would be refused as well.
    ASSERT_TRUE(std::holds_alternative<BridgeRequest>(parseBridgeRequest(start.dump())));
    // Each member is read: without it the message is refused.
    for (const auto& member : names(terms["messages"]["start"])) {
        // A fresh copy for each round keeps exactly one member missing at a time.
        json without = start;
        without.erase(member);
        EXPECT_TRUE(std::holds_alternative<BridgeParseError>(parseBridgeRequest(without.dump()))) << member;
    }
    for (const auto& member : names(terms["messages"]["start.file"])) {
        json without = start;
        // Here the outer message stays complete and only the nested file object loses a member.
        without["file"].erase(member);
        EXPECT_TRUE(std::holds_alternative<BridgeParseError>(parseBridgeRequest(without.dump()))) << "file." << member;
    }
    json cancel = json::object();
    for (const auto& member : names(terms["messages"]["cancel"])) {
        // Each listed member gets the action word as its value, which fits a list naming only the
        // action. The optional upload id is tried in the next test.
        cancel[member] = std::string(bridge::kActionCancel);
    }
    const auto parsed = parseBridgeRequest(cancel.dump());
    ASSERT_TRUE(std::holds_alternative<BridgeRequest>(parsed));
    // The result is a variant inside a variant: the outer one tells a request from a parse error,
    // the inner one tells which request it is.
    EXPECT_TRUE(std::holds_alternative<CancelUpload>(std::get<BridgeRequest>(parsed)));
    json describe = json::object();
    for (const auto& member : names(terms["messages"]["describe"])) {
        describe[member] = std::string(bridge::kActionDescribe);
    }
    const auto described = parseBridgeRequest(describe.dump());
    ASSERT_TRUE(std::holds_alternative<BridgeRequest>(described));
    EXPECT_TRUE(std::holds_alternative<DescribeChoice>(std::get<BridgeRequest>(described)));

    json hash = json::object();
    for (const auto& member : names(terms["messages"]["hash"])) {
        // A hash message takes the same file object as a start. Both arms of the choice must be
        // json, hence the explicit conversion of the action word.
        hash[member] = member == "file" ? start["file"] : json(std::string(bridge::kActionHash));
    }
    const auto hashed = parseBridgeRequest(hash.dump());
    ASSERT_TRUE(std::holds_alternative<BridgeRequest>(hashed));
    ASSERT_TRUE(std::holds_alternative<HashFile>(std::get<BridgeRequest>(hashed)));
    // "p.deb" is the sample value for "name", so this shows that the nested object was carried
    // through and not just accepted.
    EXPECT_EQ(std::get<HashFile>(std::get<BridgeRequest>(hashed)).file.name, "p.deb");
    json nameless = hash;
    nameless["file"].erase("name");
    EXPECT_TRUE(std::holds_alternative<BridgeParseError>(parseBridgeRequest(nameless.dump())));
}

TEST(BridgeContract, TheQueueMessagesAndTheUploadIdAreReadUnderTheirContractNames) {
    const json terms = contract();
    // Each count differs from the others. A member the contract adds without a count here makes
    // at() throw, which fails the test.
    const std::map<std::string, json> counts = {{"waiting", 3}, {"stored", 10}, {"alreadyStored", 1}, {"failed", 2}};
    for (const std::string action : {"queue", "queue-finished"}) {
        json message = json::object();
        for (const auto& member : names(terms["messages"][action])) {
            message[member] = member == "action" ? json(action) : counts.at(member);
        }
        // As with the start message, the whole message must be accepted before the refusals below
        // prove that a member is required.
        ASSERT_TRUE(std::holds_alternative<BridgeRequest>(parseBridgeRequest(message.dump()))) << action;
        for (const auto& member : names(terms["messages"][action])) {
            json without = message;
            without.erase(member);
            EXPECT_TRUE(std::holds_alternative<BridgeParseError>(parseBridgeRequest(without.dump())))
                << action << " without " << member;
        }
    }
    // The fixed message checks that the value lands in the right field: alreadyStored must be 1,
    // while a mix-up with stored would give 10 and with failed 2.
    const auto finished = std::get<BridgeRequest>(
        parseBridgeRequest(R"({"action":"queue-finished","stored":10,"alreadyStored":1,"failed":2})"));
    EXPECT_EQ(std::get<QueueFinished>(finished).alreadyStored, 1u);

    // The optional id, and the body a file was handed over in, where the contract allows them.
    json start = startFromContract(terms);
    const std::map<std::string, json> optional = {{"upload", "row-7"}, {"body", 3}};
    // Optional members are added to a start that is already complete. An optional name without a
    // value in the table above makes at() throw.
    for (const auto& member : names(terms["optionalMembers"]["start"])) start[member] = optional.at(member);
    const auto named = parseBridgeRequest(start.dump());
    ASSERT_TRUE(std::holds_alternative<BridgeRequest>(named));
    EXPECT_EQ(std::get<StartUpload>(std::get<BridgeRequest>(named)).upload, "row-7");
    EXPECT_EQ(std::get<StartUpload>(std::get<BridgeRequest>(named)).body, 3U);
    // A body must be a positive integer: 3 was accepted just above, while zero, a negative number
    // and the text "3" are refused.
    for (const json& refused : {json(0), json(-1), json("3")}) {
        // Only the body is overwritten; the rest is the message accepted above, so the refusal can
        // come from this value alone.
        start["body"] = refused;
        EXPECT_TRUE(std::holds_alternative<BridgeParseError>(parseBridgeRequest(start.dump()))) << refused;
    }
    json cancel = {{"action", std::string(bridge::kActionCancel)}};
    for (const auto& member : names(terms["optionalMembers"]["cancel"])) cancel[member] = "row-7";
    EXPECT_EQ(std::get<CancelUpload>(std::get<BridgeRequest>(parseBridgeRequest(cancel.dump()))).upload, "row-7");
    // The last argument is the upload id. Passing it adds the optional members to the event; the
    // last test in this file leaves it out and expects the plain progress members.
    const json event = json::parse(progressEvent(ProgressPhase::Send, 1, 2, 3, "row-7"));
    std::vector<std::string> eventMembers = names(terms["progress"]);
    for (const auto& member : names(terms["optionalMembers"]["progress"])) eventMembers.push_back(member);
    // Both sides are sorted because a json object lists its keys alphabetically, while the
    // contract keeps an order of its own.
    EXPECT_EQ(sorted(keysOf(event)), sorted(eventMembers));
    EXPECT_EQ(event["upload"], "row-7");
}

TEST(BridgeContract, EveryReplyCarriesExactlyItsContractMembers) {
    const json terms = contract();
    // Each key is the outcome that its reply must announce, and also the name under which the
    // contract lists that reply's members. A new reply needs an entry both here and in the
    // document.
    const std::map<std::string, std::string> replies = {
        {"response", responseReply(201, "stored")},
        {"error", errorReply("no route to host")},
        {"cancelled", cancelledReply()},
        {"not-chosen", notChosenReply()},
        {"accepted", acceptedReply()},
        {"hashed", hashedReply(std::string(64, 'a'))},
        {"described",
         describedReply({{.name = "hello_1.0_all.deb",
                          .stamp = {.size = 1, .modifiedNs = 0},
                          .description = {.metadata = {.os = "linux"}, .source = MetadataSource::FileName}}},
                        {{.path = "/home/u/link", .reason = "symbolic link, not followed"}})},
    };
    std::vector<std::string> outcomes;
    for (const auto& outcome : keysOf(terms["replies"])) {
        // A dotted name such as "described.files" lists the members of an element inside a reply.
        // It is no outcome, so it is left out of the comparison with the replies above.
        if (outcome.find('.') == std::string::npos) outcomes.push_back(outcome);
    }
    // Compared in both directions: an outcome found only in the contract fails, and so does one
    // found only here.
    EXPECT_EQ(sorted(outcomes), sorted(keysOf(json(replies))));
    for (const auto& [outcome, text] : replies) {
        const json reply = json::parse(text);
        EXPECT_EQ(reply["outcome"], outcome);
        EXPECT_EQ(sorted(keysOf(reply)), sorted(names(terms["replies"][outcome]))) << outcome;
    }
    const json described = json::parse(replies.at("described"));
    // One file and one skipped entry were put into the reply, so element 0 exists in both lists
    // and can be held against the dotted entries.
    EXPECT_EQ(sorted(keysOf(described["files"][0])), sorted(names(terms["replies"]["described.files"])));
    EXPECT_EQ(sorted(keysOf(described["skipped"][0])), sorted(names(terms["replies"]["described.skipped"])));
    // The order of the contract's sources matters here: the word for MetadataSource::FileName must
    // be the second one.
    EXPECT_EQ(described["files"][0]["source"], terms["sources"][1]);
}

TEST(BridgeContract, ProgressEventsCarryTheContractMembersAndPhases) {
    const json terms = contract();
    const json hash = json::parse(progressEvent(ProgressPhase::Hash, 1, 2, 3));
    const json send = json::parse(progressEvent(ProgressPhase::Send, 1, 2, 3));
    EXPECT_EQ(sorted(keysOf(hash)), sorted(names(terms["progress"])));
    // These lists are not sorted, so the contract must name the hash phase first and the send
    // phase second.
    EXPECT_EQ((std::vector<std::string>{hash["phase"], send["phase"]}), names(terms["phases"]));
}

}  // namespace
}  // namespace stowbench::test
