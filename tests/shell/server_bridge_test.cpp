// The server bridge's messages and the shell's side of its written
// contract (the server bridge's JSON block in shell/upload_bridge.md).

#include "base64_text.hpp"
#include "body_spool.hpp"
#include "contract_document.hpp"
#include "held_answers.hpp"
#include "server_bridge_contract.hpp"
#include "server_message.hpp"
#include "temporary_folder.hpp"
#include "upload_message.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace stowbench::test {
namespace {

using nlohmann::json;

// Holds the shell's server messages to the JSON block of the contract document, then tests the
// pieces those messages rely on. The contract tests take member names from the document and values
// from sampleValue, so a change on one side alone shows up as a failure. The other tests cover the
// parser's refusals, strict base64 decoding, the spool that gathers body parts in a file, and the
// store that keeps a large answer until its address is read once. Times are passed to that store
// by the caller, so its expiry is tested without waiting.
json serverContract() { return contractBlock(STOWBENCH_BRIDGE_CONTRACT, "# The server bridge"); }

// Gives a value the parser accepts for each member name, since a message has to be valid as a
// whole before taking one member away proves anything. A name without a sample records a failure
// and yields null, so a member newly added to the contract is noticed here.
json sampleValue(const std::string& action, const std::string& member) {
    if (member == "action") return action;
    if (member == "method") return "GET";
    if (member == "server") return "https://repo.example.com";
    if (member == "path") return "/packages?package=p";
    if (member == "token") return "stw_secret";
    if (member == "id") return 1;
    // Valid base64 for the three bytes 00 01 02.
    if (member == "data") return "AAEC";
    ADD_FAILURE() << "no sample value for \"" << member << "\"";
    return json();
}

TEST(ServerBridgeContract, TheShellReadsEveryMessageUnderItsContractNames) {
    const json terms = serverContract();
    EXPECT_EQ(terms["handler"], std::string(serverbridge::kHandlerName));
    const std::vector<std::string> actions = {
        std::string(serverbridge::kActionRequest),   std::string(serverbridge::kActionTokenStatus),
        std::string(serverbridge::kActionSaveToken), std::string(serverbridge::kActionForgetToken),
        std::string(serverbridge::kActionBodyOpen),  std::string(serverbridge::kActionBodyPart),
        std::string(serverbridge::kActionBodyDrop)};
    // The loop below goes through the shell's own list, so it would pass over an action that
    // stands only in the document; comparing the counts catches that.
    ASSERT_EQ(terms["messages"].size(), actions.size());
    for (const auto& action : actions) {
        json message = json::object();
        for (const auto& member : terms["messages"][action]) message[member] = sampleValue(action, member);
        ASSERT_TRUE(std::holds_alternative<ServerBridgeRequest>(parseServerBridgeRequest(message.dump()))) << action;
        // Takes away one member at a time from a fresh copy. Each removal must be refused, so no
        // member listed in the contract is optional.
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
        {"response", responseReply(200, "[]")},
        {"held", heldReply(200, "stowbench://localhost/held-answer/00")},
        {"error", errorReply("refused")},
        {"token", tokenReply(true)},
        {"body", bodyReply(1)}};
    // As with the actions, the count catches a reply that the document describes and this list
    // lacks.
    ASSERT_EQ(terms["replies"].size(), replies.size());
    for (const auto& [outcome, text] : replies) {
        const json reply = json::parse(text);
        EXPECT_EQ(reply["outcome"], outcome);
        std::vector<std::string> members;
        for (const auto& item : reply.items()) members.push_back(item.key());
        std::vector<std::string> expected = terms["replies"][outcome].get<std::vector<std::string>>();
        // The contract's array keeps the order in which it was written, while the parsed object
        // lists its keys in sorted order. Sorting both leaves membership as the only difference
        // that counts, and a missing member fails as much as an extra one.
        std::sort(members.begin(), members.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(members, expected) << outcome;
    }
}

TEST(ServerMessage, RefusesWhatCouldChangeTheRequestAndNeverQuotesAToken) {
    // Each text has a single thing wrong with it. In the path with a line break, \r\n are JSON
    // escapes inside a raw string: the parser turns them into a real CR and LF, which could start
    // another header line if the path went into a request as it is.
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
        R"({"action":"body-part","id":-1,"data":"AAEC"})",
        R"({"action":"body-part","id":1,"data":"AAE"})",
        // The page no longer posts a body itself: the upload bridge sends it.
        R"({"action":"body-send","id":1,"server":"http://h","path":"/packages/upload","contentType":"a/b"})",
    };
    for (const auto& text : refused) {
        const auto parsed = parseServerBridgeRequest(text);
        ASSERT_TRUE(std::holds_alternative<ServerBridgeParseError>(parsed)) << text;
        // This matters for the save-token text that is cut off after its token: a JSON library's
        // syntax error may quote the input it last read, so passing that message on would reveal
        // the token.
        EXPECT_EQ(std::get<ServerBridgeParseError>(parsed).reason.find("stw_secret"), std::string::npos);
    }
}

// AP9hYg== decodes to the four bytes 00 FF 61 62, which tests a zero byte and a byte above 7F in
// one part.
TEST(ServerMessage, ABodyPartIsItsDataDecodedAndHasALimit) {
    const auto parsed = parseServerBridgeRequest(R"({"action":"body-part","id":7,"data":"AP9hYg=="})");
    ASSERT_TRUE(std::holds_alternative<ServerBridgeRequest>(parsed));
    const auto& part = std::get<BodyPart>(std::get<ServerBridgeRequest>(parsed));
    EXPECT_EQ(part.id, 7U);
    // The length is given because the leading zero byte would otherwise end the string at once.
    // The literal is split because a and b are hex digits and would be read as part of the \xff
    // escape.
    EXPECT_EQ(part.bytes, std::string("\0\xff"
                                      "ab",
                                      4));

    // Every four characters decode to three bytes, so this comes to (limit / 3 + 1) * 3 bytes,
    // just over the limit whatever its remainder. A limit of 10 would give 4 groups and 12 bytes.
    // A run of A is valid base64, so size is the only ground for refusal.
    const std::string tooLarge =
        json{{"action", "body-part"}, {"id", 1}, {"data", std::string((kMaxBodyPartBytes / 3 + 1) * 4, 'A')}}.dump();
    const auto refused = parseServerBridgeRequest(tooLarge);
    ASSERT_TRUE(std::holds_alternative<ServerBridgeParseError>(refused));
    EXPECT_NE(std::get<ServerBridgeParseError>(refused).reason.find("at most"), std::string::npos);
}

TEST(Base64Text, DecodesStrictlyAndSaysWhatIsWrong) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;  // nothing: refused
    };
    // Zg== and Zh== differ only in the last four bits of the second character, which belong to no
    // byte: g leaves 0000, h leaves 0001. Taking both would give the byte "f" two spellings.
    const std::vector<Case> cases = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"},
        {"Zg", std::nullopt},        // no padding
        {"Zh==", std::nullopt},      // bits that belong to no byte
        {"Zm9=", std::nullopt},      // the same, one '='
        {"Zg==Zg==", std::nullopt},  // padding inside
        {"Zm-v", std::nullopt},      // the URL alphabet
        {"Zm v", std::nullopt},      // white space
        {"=Zg=", std::nullopt},
        {"====", std::nullopt},
    };
    for (const Case& c : cases) {
        const Result<std::string> decoded = decodeBase64(c.text);
        // Tests whether a value is expected, not whether it is empty: the empty text must decode
        // successfully to no bytes.
        if (c.bytes) {
            ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.reason();
            EXPECT_EQ(*decoded, *c.bytes) << c.text;
        } else {
            EXPECT_FALSE(decoded.ok()) << c.text;
        }
    }
}

TEST(BodySpool, KeepsWhatItIsGivenInAFileNoFolderShows) {
    TemporaryFolder folder;
    auto spool = BodySpool::create(folder.path());
    ASSERT_TRUE(spool.ok()) << spool.reason();
    ASSERT_TRUE(spool->append("first part, ").ok());
    ASSERT_TRUE(spool->append(std::string(70000, 'x')).ok());
    // "first part, " is 12 bytes long, so the size is the sum of both appends.
    EXPECT_EQ(spool->size(), 12U + 70000U);
    // The folder stays empty although 70012 bytes are already written, so the file has no name
    // there. Such a file vanishes when its last descriptor is closed, with nothing left to clean
    // up.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    // Taken whole to be sent as a package file, which is read in place.
    const SpooledFile file = std::move(*spool).takeFile();
    EXPECT_EQ(file.size, 12U + 70000U);
    // One byte more than the file should hold: if the file were longer than its stated size, the
    // read would return more than file.size.
    std::string back(file.size + 1, '\0');
    // Reads from offset 0 whatever position the appends left in the descriptor.
    EXPECT_EQ(::pread(file.fd.get(), back.data(), back.size(), 0), static_cast<ssize_t>(file.size));
    back.resize(file.size);
    EXPECT_EQ(back, "first part, " + std::string(70000, 'x'));

    // A spool that cannot be created is an error whose reason names the folder.
    const auto nowhere = BodySpool::create(folder.path() / "missing");
    ASSERT_FALSE(nowhere.ok());
    EXPECT_NE(nowhere.reason().find("missing"), std::string::npos) << nowhere.reason();
}

TEST(HeldAnswers, EachAnswerIsReadOnceUnderAnAddressOfItsOwnAndNeverCopied) {
    HeldAnswers held;
    // Large enough to live on the heap, so that moving the string hands over its buffer. A very
    // short string may be stored inside the object and would change address even when moved.
    std::string body(1024 * 1024, 'x');
    // Taken before the move and only compared later, to show that the same buffer comes out again.
    const char* const bytes = body.data();
    const std::string url = held.hold(std::move(body));
    const std::string other = held.hold("second");
    // On the page's origin, with 128 random bits after the path.
    EXPECT_TRUE(isHeldAnswerUrl(url));
    EXPECT_TRUE(url.starts_with("stowbench://localhost/held-answer/")) << url;
    EXPECT_EQ(url.size() - std::string_view("stowbench://localhost/held-answer/").size(), 32U);
    EXPECT_NE(url, other);
    EXPECT_FALSE(isHeldAnswerUrl("stowbench://localhost/index.html"));
    // The host only begins with the page's host, so a check that stopped before the slash would
    // accept it.
    EXPECT_FALSE(isHeldAnswerUrl("stowbench://localhost.example/held-answer/00"));

    // An address one character too long or too short finds nothing, and trying it does not use up
    // the answer, which the exact address still returns below.
    EXPECT_EQ(held.take(url + "0"), std::nullopt);
    EXPECT_EQ(held.take(url.substr(0, url.size() - 1)), std::nullopt);
    const auto taken = held.take(url);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->size(), 1024U * 1024U);
    EXPECT_EQ(taken->data(), bytes) << "the body was copied on its way";
    EXPECT_EQ(held.take(url), std::nullopt) << "read twice";
    EXPECT_EQ(held.take(other), "second");
    EXPECT_EQ(held.count(), 0U);
}

TEST(HeldAnswers, AnAnswerNotReadIsLetGoInTimeOrForNewerOnes) {
    const auto start = HeldAnswers::Clock::time_point{} + std::chrono::hours(1);
    {
        HeldAnswers held;
        const std::string early = held.hold("early", start);
        const std::string late = held.hold("late", start + std::chrono::seconds(30));
        // One second before its time the early answer is still there; at exactly kHoldFor it is
        // gone, so the limit itself counts as expired. The late answer is 30 seconds younger and
        // stays.
        held.expire(start + HeldAnswers::kHoldFor - std::chrono::seconds(1));
        EXPECT_EQ(held.count(), 2U);
        held.expire(start + HeldAnswers::kHoldFor);
        EXPECT_EQ(held.count(), 1U);
        EXPECT_EQ(held.take(early, start + HeldAnswers::kHoldFor), std::nullopt);
        // A read finds an answer past its time gone too, without a sweep first.
        EXPECT_EQ(held.take(late, start + std::chrono::seconds(30) + HeldAnswers::kHoldFor), std::nullopt);
    }
    {
        HeldAnswers held(/*maxBytes=*/100, /*maxAnswers=*/3);
        std::vector<std::string> urls;
        // Four bodies of one byte each are far below 100 bytes, so only the limit of three answers
        // can push one out.
        for (int i = 0; i < 4; ++i) urls.push_back(held.hold(std::to_string(i), start));
        EXPECT_EQ(held.count(), 3U);
        EXPECT_EQ(held.take(urls.front(), start), std::nullopt) << "the oldest made room";
        EXPECT_EQ(held.take(urls.back(), start), "3");
    }
    {
        HeldAnswers held(/*maxBytes=*/100, /*maxAnswers=*/3);
        const std::string first = held.hold(std::string(50, 'a'), start);
        const std::string second = held.hold(std::string(50, 'b'), start);
        // 50 + 50 bytes fill the room exactly, and a full store drops nothing.
        EXPECT_EQ(held.count(), 2U);
        // Over the room: the oldest go, the newest stays even when it alone is larger.
        const std::string third = held.hold(std::string(101, 'c'), start);
        // The third answer brings the total to 201 bytes. Dropping the first leaves 151 and
        // dropping the second leaves 101, still over 100, but then only the newest is left.
        EXPECT_EQ(held.count(), 1U);
        EXPECT_EQ(held.take(first, start), std::nullopt);
        EXPECT_EQ(held.take(second, start), std::nullopt);
        EXPECT_EQ(held.take(third, start)->size(), 101U);
        // Room again once it is read.
        const std::string fourth = held.hold(std::string(100, 'd'), start);
        EXPECT_EQ(held.take(fourth, start)->size(), 100U);
    }
}

TEST(ServerMessage, TheServerOfAnUploadIsItsAddressWithoutTheUploadPath) {
    // Only the upload path at the end is cut off, so a server that lives under a path of its own
    // keeps it. An address without that ending comes back unchanged, as the last case shows.
    EXPECT_EQ(serverOfUploadUrl("https://h:8443/stow/packages/upload"), "https://h:8443/stow");
    EXPECT_EQ(serverOfUploadUrl("http://127.0.0.1:8080/packages/upload"), "http://127.0.0.1:8080");
    EXPECT_EQ(serverOfUploadUrl("http://h/other"), "http://h/other");
}

}  // namespace
}  // namespace stowbench::test
