// The upload bridge's messages and the shell's memory of chosen files.

#include "chosen_files.hpp"
#include "upload_message.hpp"
#include "upload_notices.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

namespace stowbench::test {
namespace {

using nlohmann::json;

// Tests what the page and the shell say to each other about uploads, the wording shown to the
// user, and how a file the page describes is traced back to one that was chosen. The page names a
// file by name, size and time, and ChosenFiles.find turns that identity into a path or says why it
// cannot. This start message is the valid base: the refusal tests change one point in a copy, so
// that the point changed is the cause of the refusal. Its file size needs more than 32 bits.
json validStart() {
    return {{"action", "start"},
            {"url", "http://127.0.0.1:8080/packages/upload"},
            {"os", "linux"},
            {"package", "p"},
            {"version", "1"},
            {"distro", "debian"},
            {"release", "12"},
            {"file", {{"name", "p.deb"}, {"size", 5000000000ull}, {"lastModified", 1797328033000}, {"type", ""}}}};
}

TEST(BridgeRequest, ReadsAStartWithSizesBeyondFourGiB) {
    const auto parsed = parseBridgeRequest(validStart().dump());
    ASSERT_TRUE(std::holds_alternative<BridgeRequest>(parsed));
    const auto& start = std::get<StartUpload>(std::get<BridgeRequest>(parsed));
    EXPECT_EQ(start.url, "http://127.0.0.1:8080/packages/upload");
    EXPECT_EQ(start.metadata.packageName, "p");
    EXPECT_EQ(start.metadata.distro, "debian");
    // 5000000000 is above 4294967296, so a 32-bit size would wrap round to 705032704.
    EXPECT_EQ(start.file.size, 5000000000ull);
    EXPECT_EQ(start.file.lastModifiedMs, 1797328033000);
    // A cancel without an "upload" member is accepted, as is the start above. An id may be left
    // out, but one that is given has to be valid, as the next test shows.
    EXPECT_TRUE(
        std::holds_alternative<CancelUpload>(std::get<BridgeRequest>(parseBridgeRequest(R"({"action":"cancel"})"))));
}

TEST(BridgeRequest, RefusesMalformedMessagesWithAReason) {
    // Each case names a piece of text that the reason must contain, so a message refused on some
    // other ground fails the test.
    const struct {
        const char* what;
        std::string text;
        const char* reasonPart;
    } cases[] = {
        {"not JSON", "{", "not valid JSON"},
        {"not an object", "[1]", "not a JSON object"},
        {"no action", "{}", "\"action\""},
        {"unknown action", R"({"action":"read"})", "unknown action"},
        {"file URL",
         [] {
             auto m = validStart();
             m["url"] = "file:///etc/passwd";
             return m.dump();
         }(),
         "http"},
        {"relative URL",
         [] {
             // Without a scheme in front there is nothing to show that this is an http address.
             auto m = validStart();
             m["url"] = "127.0.0.1:8080/x";
             return m.dump();
         }(),
         "http"},
        {"path given",
         [] {
             // The name is taken away as well, so a path sent by the page does not make up for it:
             // the reason complains about the missing name.
             auto m = validStart();
             m["file"]["path"] = "/etc/passwd";
             m["file"].erase("name");
             return m.dump();
         }(),
         "\"name\""},
        {"negative size",
         [] {
             // Read into an unsigned number without a check, -1 would become 18446744073709551615.
             auto m = validStart();
             m["file"]["size"] = -1;
             return m.dump();
         }(),
         "\"size\""},
        {"fractional size",
         [] {
             // Also a JSON number, but converting it to an integer would quietly turn it into 1.
             auto m = validStart();
             m["file"]["size"] = 1.5;
             return m.dump();
         }(),
         "\"size\""},
        {"number as text",
         [] {
             auto m = validStart();
             // A number is refused rather than turned into text, although "1" would be a valid
             // version.
             m["version"] = 1;
             return m.dump();
         }(),
         "\"version\""},
        {"empty package",
         [] {
             auto m = validStart();
             m["package"] = "";
             return m.dump();
         }(),
         "must not be empty"},
        {"linux without release",
         [] {
             auto m = validStart();
             // For linux an empty release is an error of its own, and the reason names the system
             // that needs it.
             m["release"] = "";
             return m.dump();
         }(),
         "linux"},
        {"empty name",
         [] {
             auto m = validStart();
             m["file"]["name"] = "";
             return m.dump();
         }(),
         "no name"},
        // The id goes back into a script: nothing that could end its string.
        {"id with a quote",
         [] {
             auto m = validStart();
             // The JSON text holds the quote in escaped form, but parsing turns it back into a
             // bare quote, so the id has to be checked after parsing.
             m["upload"] = "a\"b";
             return m.dump();
         }(),
         "\"upload\""},
        {"empty id",
         [] {
             auto m = validStart();
             // An empty id is not treated like an absent one, which is accepted.
             m["upload"] = "";
             return m.dump();
         }(),
         "\"upload\""},
        {"id as a number", R"({"action":"cancel","upload":7})", "\"upload\""},
        {"negative waiting count", R"({"action":"queue","waiting":-1})", "\"waiting\""},
    };
    for (const auto& c : cases) {
        const auto parsed = parseBridgeRequest(c.text);
        ASSERT_TRUE(std::holds_alternative<BridgeParseError>(parsed)) << c.what;
        EXPECT_NE(std::get<BridgeParseError>(parsed).reason.find(c.reasonPart), std::string::npos)
            << c.what << ": " << std::get<BridgeParseError>(parsed).reason;
    }
    // The counterpart to the linux case: the same message under windows passes with an empty
    // distro, so what is required depends on the system.
    auto windows = validStart();
    windows["os"] = "windows";
    windows["distro"] = "";
    EXPECT_TRUE(std::holds_alternative<BridgeRequest>(parseBridgeRequest(windows.dump())));
}

TEST(UploadNotices, TheCloseQuestionNamesHowManyAndTheNotificationSumsTheQueueUp) {
    EXPECT_EQ(closeQuestionText(1), "An upload is in progress. Quit and cancel it?");
    EXPECT_EQ(closeQuestionText(3), "3 uploads are waiting or in progress. Quit and cancel them?");
    // The title becomes "Transfers" as soon as both kinds are under way. A single transfer is
    // written as a word and more are written as a number. "waiting or in progress" appears once
    // there are several uploads, while two downloads are only "in progress".
    const struct {
        std::size_t uploads;
        std::size_t downloads;
        const char* title;
        const char* text;
    } questions[] = {
        {1, 0, "Upload in progress", "An upload is in progress. Quit and cancel it?"},
        {0, 1, "Download in progress", "A download is in progress. Quit and cancel it?"},
        {0, 2, "Download in progress", "2 downloads are in progress. Quit and cancel them?"},
        {1, 1, "Transfers in progress", "An upload and a download are in progress. Quit and cancel them?"},
        {3, 2, "Transfers in progress", "3 uploads and 2 downloads are waiting or in progress. Quit and cancel them?"},
    };
    for (const auto& question : questions) {
        const CloseQuestion asked = closeQuestionFor(question.uploads, question.downloads);
        EXPECT_EQ(asked.title, question.title);
        EXPECT_EQ(asked.text, question.text);
        // One mnemonic answers every form of the question.
        EXPECT_TRUE(asked.keepLabel.starts_with("_Keep ")) << asked.keepLabel;
    }
    // The stored count is given even when it is 0, while the other two are left out at 0. Only 1
    // takes the singular, so 0 reads "0 packages".
    const struct {
        QueueFinished counts;
        const char* text;
    } cases[] = {
        {{.stored = 10, .alreadyStored = 0, .failed = 1}, "10 packages stored, 1 failed"},
        {{.stored = 1, .alreadyStored = 2, .failed = 0}, "1 package stored, 2 already stored"},
        {{.stored = 0, .alreadyStored = 0, .failed = 3}, "0 packages stored, 3 failed"},
    };
    for (const auto& c : cases) EXPECT_EQ(queueFinishedText(c.counts), c.text);
}

TEST(UploadNotices, TheWaitBeforeAQueueIsNotifiedIsThirtySecondsUnlessATestSetsWholeSeconds) {
    // A null pointer, which is what getenv returns for a variable that is not set, and an empty
    // text both mean the default. "0" is a value in its own right and means no wait.
    EXPECT_EQ(*queueNoticeAfter(nullptr), std::chrono::seconds(30));
    EXPECT_EQ(*queueNoticeAfter(""), std::chrono::seconds(30));
    EXPECT_EQ(*queueNoticeAfter("0"), std::chrono::seconds(0));
    // The upper limit of 86400 seconds, one day, is itself allowed; 86401 is refused below.
    EXPECT_EQ(*queueNoticeAfter("86400"), std::chrono::seconds(86400));
    // The whole text has to be digits, so a unit, a leading space or a fraction is refused rather
    // than read in part. The number with twenty digits does not fit in 64 bits and must be
    // refused, not wrapped into the range.
    for (const char* bad : {"-1", "86401", "2s", " 2", "1.5", "99999999999999999999", "x"}) {
        const auto refused = queueNoticeAfter(bad);
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.reason(), std::string("STOWBENCH_QUEUE_NOTICE_AFTER_SECONDS must be whole seconds from 0 to "
                                                "86400, not \"") +
                                        bad + "\"");
    }
}

TEST(BridgeReply, CarriesTheAnswerAsThePageWouldReadIt) {
    // EF BB BF is the UTF-8 byte order mark, which is dropped from the front. FF can never occur
    // in UTF-8 and becomes U+FFFD.
    const json reply = json::parse(responseReply(413, responseBodyText("\xEF\xBB\xBFtoo big \xFF")));
    EXPECT_EQ(reply["outcome"], "response");
    EXPECT_EQ(reply["status"], 413);
    EXPECT_EQ(reply["body"], "too big \xEF\xBF\xBD");
    // C3 opens a two-byte sequence that the end of the text cuts short. The repair has to come
    // before the JSON is written, because nlohmann's dump throws on invalid UTF-8 by default.
    EXPECT_EQ(json::parse(errorReply("bad \xC3"))["message"], "bad \xEF\xBF\xBD");
    EXPECT_EQ(json::parse(progressEvent(ProgressPhase::Send, 5, 10, 2))["phase"], "send");
    // The argument goes into the script as it is, without quotes, so it has to be JSON text that
    // also reads as a JavaScript value.
    EXPECT_EQ(progressScript("{}"),
              "window.dispatchEvent(new CustomEvent(\"stowbench-upload-progress\", {detail: {}}));");
}

TEST(BridgeReply, DescribesEachChosenFileAsThePageNamesIt) {
    // The three files cover the three sources of a description: the package itself, the file name,
    // and none. Two of them also carry bytes that are not valid UTF-8, in a name and in a note.
    const json reply = json::parse(describedReply(
        {{.name = "hello_1.0_all.deb",
          .stamp = {.size = 4294967297, .modifiedNs = 1797328033679611300},
          .description = {.metadata = {.os = "linux", .packageName = "hello", .version = "1.1"},
                          .source = MetadataSource::Package}},
         {.name = "caf\xE9.zip",
          .stamp = {.size = 0, .modifiedNs = -1},
          .description = {.metadata = {.os = "windows"}, .source = MetadataSource::FileName, .note = "bad \xC3"}},
         {.name = "README", .stamp = {}, .description = {}}},
        {{.path = "/home/u/release/link", .reason = "symbolic link, not followed"}}));
    EXPECT_EQ(reply["outcome"], "described");
    ASSERT_EQ(reply["files"].size(), 3u);
    const json& deb = reply["files"][0];
    // 4294967297 is 2^32 + 1 and would arrive as 1 if it were cut to 32 bits.
    EXPECT_EQ(deb["size"], 4294967297u);
    // Milliseconds as the web view gives a File's lastModified: rounded down.
    EXPECT_EQ(deb["lastModified"], 1797328033679);
    // The distro was never set, yet it is sent as an empty string, so the page finds the member in
    // any case.
    EXPECT_EQ((std::vector<std::string>{deb["os"], deb["package"], deb["version"], deb["distro"], deb["source"]}),
              (std::vector<std::string>{"linux", "hello", "1.1", "", "package"}));
    const json& zip = reply["files"][1];
    EXPECT_EQ(zip["name"], "caf\xEF\xBF\xBD.zip");
    // One nanosecond before the epoch rounds down to -1 ms; a plain integer division would cut it
    // to 0.
    EXPECT_EQ(zip["lastModified"], -1);
    EXPECT_EQ(zip["source"], "file-name");
    EXPECT_EQ(zip["note"], "bad \xEF\xBF\xBD");
    EXPECT_EQ(reply["files"][2]["source"], "none");
    EXPECT_EQ(reply["skipped"][0]["path"], "/home/u/release/link");
}

// The header has to be a lone star or exactly the page's origin. An added slash, a list of two
// stars, an empty value and no header at all are refused.
TEST(BridgeReply, OnlyAnOriginTheBrowserAcceptsLetsThePageRead) {
    constexpr std::string_view origin = "stowbench://localhost";
    EXPECT_TRUE(corsAllowsOrigin("*", origin));
    EXPECT_TRUE(corsAllowsOrigin(origin, origin));
    for (const std::optional<std::string_view> value :
         {std::optional<std::string_view>{}, std::optional<std::string_view>{"http://other.example"},
          std::optional<std::string_view>{"stowbench://localhost/"}, std::optional<std::string_view>{"*, *"},
          std::optional<std::string_view>{""}}) {
        EXPECT_FALSE(corsAllowsOrigin(value, origin)) << value.value_or("(none)");
    }
    // The reason tells a header that is absent from one that names another origin, and quotes the
    // latter.
    EXPECT_NE(corsRefusalReason(std::nullopt, origin).find("no Access-Control-Allow-Origin"), std::string::npos);
    EXPECT_NE(corsRefusalReason("http://other.example", origin).find("http://other.example"), std::string::npos);
}

TEST(ChosenFiles, FindsOnlyWhatWasChosenAndNoticesChanges) {
    ChosenFiles files;
    const FileStamp stamp{.size = 5, .modifiedNs = 1797328033679611300};
    // Two files with the same name but different stamps: the name alone cannot decide, so a search
    // has to go on to compare size and time.
    files.remember({.path = "/home/u/old/p.deb", .name = "p.deb", .stamp = {.size = 9, .modifiedNs = 0}});
    files.remember({.path = "/home/u/p.deb", .name = "p.deb", .stamp = stamp});
    const auto identity = [](std::string name, std::uint64_t size, std::int64_t ms) {
        return FileIdentity{.name = std::move(name), .size = size, .lastModifiedMs = ms, .mediaType = ""};
    };

    // The stamp is 1797328033679 ms after rounding down, yet ...033000 finds it, and so does
    // ...033999 below. Times are compared by whole second, so a web view that drops the
    // milliseconds still gets a match.
    const auto found = files.find(identity("p.deb", 5, 1797328033000));
    ASSERT_TRUE(std::holds_alternative<ChosenFile>(found));
    EXPECT_EQ(std::get<ChosenFile>(found).path, "/home/u/p.deb");
    EXPECT_TRUE(std::holds_alternative<ChosenFile>(files.find(identity("p.deb", 5, 1797328033999))));
    EXPECT_EQ(std::get<ChosenFile>(files.find(identity("p.deb", 9, 0))).path, "/home/u/old/p.deb");

    // The name is known but no file under it matches: first the size differs, then the time is one
    // second on. That counts as changed, whereas a name never chosen gives FileNotChosen.
    EXPECT_TRUE(std::holds_alternative<FileChangedSinceChosen>(files.find(identity("p.deb", 6, 1797328033000))));
    EXPECT_TRUE(std::holds_alternative<FileChangedSinceChosen>(files.find(identity("p.deb", 5, 1797328034000))));
    EXPECT_TRUE(std::holds_alternative<FileNotChosen>(files.find(identity("other.deb", 5, 1797328033000))));

    // A choice again moves a file to the newest; the oldest go beyond the limit.
    for (std::size_t i = 0; i < 2 * kMaxChosenFiles; ++i) {
        files.remember({.path = "/f/" + std::to_string(i), .name = std::to_string(i), .stamp = {}});
        // Choosing p.deb again right after "0" moves it behind that entry. From the oldest on, the
        // order is then old/p.deb, "0", p.deb, "1" and so forth, which makes 2 * kMaxChosenFiles +
        // 2 entries, and the checks below expect the first two to be gone.
        if (i == 0) files.remember({.path = "/home/u/p.deb", .name = "p.deb", .stamp = stamp});
    }
    EXPECT_TRUE(std::holds_alternative<FileNotChosen>(files.find(identity("0", 0, 0))));
    // The old p.deb has been dropped, but the newer one keeps the name known, so the answer is
    // changed and not "not chosen".
    EXPECT_TRUE(std::holds_alternative<FileChangedSinceChosen>(files.find(identity("p.deb", 9, 0))));
    EXPECT_TRUE(std::holds_alternative<ChosenFile>(files.find(identity("p.deb", 5, 1797328033000))));
    EXPECT_TRUE(std::holds_alternative<ChosenFile>(files.find(identity("1", 0, 0))));
    // p.deb is now the oldest entry, so a single further file pushes it out.
    files.remember({.path = "/f/last", .name = "last", .stamp = {}});
    EXPECT_TRUE(std::holds_alternative<FileNotChosen>(files.find(identity("p.deb", 5, 1797328033000))));

    // The part after the last slash, or the whole text when there is no slash.
    EXPECT_EQ(ChosenFiles::baseName("/a/b/c.deb"), "c.deb");
    EXPECT_EQ(ChosenFiles::baseName("c.deb"), "c.deb");
    // Times before 1970 match as well: -1 ns and -1 ms both lie in the last second before the
    // epoch.
    EXPECT_TRUE(identityMatchesStamp(identity("x", 0, -1), {.size = 0, .modifiedNs = -1}));
}

}  // namespace
}  // namespace stowbench::test
