// The shell's side of the download bridge against its written contract
// (shell/download_bridge.md), and the messages' own rules: a member renamed
// on one side only, or a malformed message read half, fails here.

#include "contract_document.hpp"
#include "download_bridge_contract.hpp"
#include "download_message.hpp"
#include "upload_message.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace stowbench::test {
namespace {

using nlohmann::json;

// With no section named, the first JSON block of the download contract is used.
json contract() { return contractBlock(STOWBENCH_DOWNLOAD_CONTRACT); }

// A complete message that the parser accepts. The tests copy it and change or remove single
// members, so each refusal can be traced to that one change.
const json kDownload = {{"action", "download"},
                        {"id", "download-1"},
                        {"server", "http://127.0.0.1:8080"},
                        {"os", "linux"},
                        {"package", "hello"},
                        {"version", "1.4.0"},
                        {"distro", "debian"},
                        {"release", "12"},
                        {"file", "hello_1.4.0_amd64.deb"},
                        {"sha256", std::string(64, 'a')},
                        {"checksumFile", true}};

TEST(DownloadBridge, NamesTheHandlerAndTheProgressEventAsTheContractDoes) {
    const json terms = contract();
    EXPECT_EQ(terms["handler"], std::string(downloadbridge::kHandlerName));
    EXPECT_EQ(terms["progressEvent"], std::string(downloadbridge::kProgressEventName));
    // Searching with the quotation marks included keeps a longer name that contains this one from
    // passing.
    EXPECT_NE(downloadProgressScript("{}").find("\"" + terms["progressEvent"].get<std::string>() + "\""),
              std::string::npos);
}

TEST(DownloadBridge, ReadsEveryMemberOfADownloadUnderItsContractName) {
    const json terms = contract();
    // The fixed message must have exactly the contract's members, so a member added to or renamed
    // in the document fails here first.
    EXPECT_EQ(sorted(keysOf(kDownload)), sorted(names(terms["messages"]["download"])));
    const auto parsed = parseDownloadBridgeRequest(kDownload.dump());
    ASSERT_TRUE(std::holds_alternative<DownloadBridgeRequest>(parsed));
    const auto& start = std::get<StartDownload>(std::get<DownloadBridgeRequest>(parsed));
    EXPECT_EQ(start.id, "download-1");
    EXPECT_EQ(start.server, "http://127.0.0.1:8080");
    // The address is put together from the parsed server and file, which also shows that os,
    // package, version, distro and release reached their fields. The query keeps a fixed order,
    // and the comparison is exact.
    EXPECT_EQ(downloadUrl(start.server, start.file),
              "http://127.0.0.1:8080/packages/download?os=linux&package=hello&version=1.4.0&distro=debian&release=12"
              "&file=hello_1.4.0_amd64.deb");
    EXPECT_EQ(start.sha256, std::string(64, 'a'));
    EXPECT_TRUE(start.checkChecksumFile);
    for (const auto& member : sorted(names(terms["messages"]["download"]))) {
        // Taken from the full message each time, so only one member is missing. Every member has
        // to be present, the digest and the checksum flag included.
        json without = kDownload;
        without.erase(member);
        EXPECT_TRUE(std::holds_alternative<DownloadBridgeParseError>(parseDownloadBridgeRequest(without.dump())))
            << member;
    }
    const json cancel = {{"action", "cancel"}, {"id", "download-1"}};
    // The id is required to cancel: the malformed texts in the next test include a cancel without
    // one.
    EXPECT_EQ(sorted(keysOf(cancel)), sorted(names(terms["messages"]["cancel"])));
    const auto cancelled = parseDownloadBridgeRequest(cancel.dump());
    ASSERT_TRUE(std::holds_alternative<DownloadBridgeRequest>(cancelled));
    EXPECT_EQ(std::get<CancelDownload>(std::get<DownloadBridgeRequest>(cancelled)).id, "download-1");
}

TEST(DownloadBridge, RefusesAMalformedDownloadWithItsReason) {
    // Each row pairs a change with a piece of the reason it must produce. Matching only a piece
    // leaves the wording free, yet still shows that the refusal came from the intended check and
    // not from another one.
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"server", "file:///etc"}}, "http or https"},
        {{{"server", "127.0.0.1:8080"}}, "http or https"},
        {{{"id", ""}}, "\"id\""},
        {{{"file", ""}}, "must not be empty"},
        {{{"version", 3}}, "\"version\" must be a string"},
        {{{"release", ""}}, "for linux"},
        {{{"sha256", "ABC"}}, "64 lower-case hex"},
        {{{"sha256", std::string(64, 'A')}}, "64 lower-case hex"},
        {{{"checksumFile", "yes"}}, "true or false"},
        {{{"action", "upload"}}, "unknown action"},
    };
    for (const auto& [change, reason] : cases) {
        json message = kDownload;
        // update() overwrites the named members and leaves the others, so {"version": 3} gives a
        // message that is valid apart from a number where a string belongs.
        message.update(change);
        const auto parsed = parseDownloadBridgeRequest(message.dump());
        ASSERT_TRUE(std::holds_alternative<DownloadBridgeParseError>(parsed)) << change.dump();
        EXPECT_NE(std::get<DownloadBridgeParseError>(parsed).reason.find(reason), std::string::npos)
            << change.dump() << ": " << std::get<DownloadBridgeParseError>(parsed).reason;
    }
    // Texts that fail before any member value is judged: nothing at all, an array in place of an
    // object, JSON that breaks off, and a cancel without its id.
    for (const std::string text : {"", "[]", "{\"action\":", "{\"action\":\"cancel\"}"}) {
        EXPECT_TRUE(std::holds_alternative<DownloadBridgeParseError>(parseDownloadBridgeRequest(text))) << text;
    }
}

TEST(DownloadBridge, AcceptsAWindowsRecordAndARecordWithoutADigest) {
    json message = kDownload;
    // All eleven members stay in the message, since leaving one out is refused. What a record does
    // not have is expressed by the member's value.
    message.update({{"os", "windows"}, {"distro", ""}, {"release", ""}, {"sha256", ""}, {"checksumFile", false}});
    const auto parsed = parseDownloadBridgeRequest(message.dump());
    ASSERT_TRUE(std::holds_alternative<DownloadBridgeRequest>(parsed));
    const auto& start = std::get<StartDownload>(std::get<DownloadBridgeRequest>(parsed));
    // A record without a digest comes out as an empty optional, so code that uses the digest has
    // to test for it first.
    EXPECT_FALSE(start.sha256.has_value());
    EXPECT_FALSE(start.checkChecksumFile);
}

TEST(DownloadBridge, OffersTheStoredFilesOwnNameNeverAPath) {
    // Only the part after the last slash is offered: "../../.bashrc" becomes ".bashrc", which
    // keeps a stored name from pointing into another folder. Where that part is missing or is
    // "..", the fixed name "download" takes its place.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"hello_1.4.0_amd64.deb", "hello_1.4.0_amd64.deb"},
        {"../../.bashrc", ".bashrc"},
        {"a/b/c.rpm", "c.rpm"},
        {"dir/", "download"},
        {"..", "download"},
        {"folder/..", "download"},
    };
    for (const auto& [file, offered] : cases) EXPECT_EQ(suggestedSaveName(file), offered) << file;
}

TEST(DownloadBridge, ChoosingTheOfferedNamesPartGoesOnWithItAndAnyOtherChoiceStands) {
    // The ending is dropped only when the chosen name is exactly the offered one plus ".part".
    // With "hello.deb" offered, "hello.deb.part" becomes "hello.deb", while "other.deb.part" is a
    // name the user picked and stays. The folder is kept either way.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"saved/hello.deb.part", "saved/hello.deb"},
        {"saved/hello.deb", "saved/hello.deb"},
        {"saved/other.deb.part", "saved/other.deb.part"},
        {"saved/hello.deb.part.part", "saved/hello.deb.part.part"},
        {"saved/hello.deb.partial", "saved/hello.deb.partial"},
    };
    for (const auto& [chosen, destination] : cases) {
        // Both sides are compared as paths, so the expected text is converted first.
        EXPECT_EQ(chosenDestination(chosen, "hello.deb"), std::filesystem::path(destination)) << chosen;
    }
}

TEST(DownloadBridge, EveryReplyAndProgressEventCarriesExactlyItsContractMembers) {
    const json terms = contract();
    // Keyed by outcome, which serves three checks: the set of outcomes, the word inside each
    // reply, and the lookup of its member list in the contract.
    const std::map<std::string, std::string> replies = {
        {"saved", savedReply("hello.deb", 12, std::string(64, 'a'), 1)},
        {"mismatch", mismatchReply("the SHA-256 differs")},
        {"declined", declinedReply()},
        {"cancelled", cancelledReply()},
        {"response", responseReply(404, "no such record")},
        {"error", errorReply("no route to host", ErrorCause::Unreachable)},
        {"accepted", acceptedReply()},
    };
    // The sets must be equal, so an outcome known to only one side fails before the single replies
    // are looked at.
    EXPECT_EQ(sorted(keysOf(terms["replies"])), sorted(keysOf(json(replies))));
    for (const auto& [outcome, text] : replies) {
        const json reply = json::parse(text);
        EXPECT_EQ(reply["outcome"], outcome);
        EXPECT_EQ(sorted(keysOf(reply)), sorted(names(terms["replies"][outcome]))) << outcome;
    }
    const json known = json::parse(downloadProgressEvent("download-1", 5, 10, 20));
    // The same event for a download whose length is not known.
    const json unknown = json::parse(downloadProgressEvent("download-1", 5, std::nullopt, 20));
    EXPECT_EQ(sorted(keysOf(known)), sorted(names(terms["progress"])));
    EXPECT_EQ(known["total"], 10);
    // The total is then present as null and not left out, so a reader of the event can rely on the
    // member being there.
    EXPECT_TRUE(unknown["total"].is_null());
}

}  // namespace
}  // namespace stowbench::test
