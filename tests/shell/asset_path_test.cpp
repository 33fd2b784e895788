// From request text to table key: percent-decoding, UTF-8 repair, the key
// rule and the origin check.

#include "asset_key.hpp"
#include "page_origin.hpp"
#include "text_encoding.hpp"
#include "web_data_folder.hpp"
#include "window_definition.hpp"

#include <gtest/gtest.h>

#include <string>

namespace stowbench::test {
namespace {

// `input` and `expected` are std::string, not C strings, so a case can hold a NUL byte.
struct TextCase {
    std::string input;
    std::string expected;
    const char* reason;
};

TEST(AssetKey, FollowsTheSeparatorAndDotRules) {
    // The key is a slash plus the remaining segments joined by slashes. "a/./b/" splits into "a",
    // ".", "b" and an empty one; the dot and the empty segment fall away and "/a/b" is left. Two
    // dots stay as text, so no key climbs to another folder.
    const TextCase cases[] = {
        {"main.js", "/main.js", "a bare name gets its leading slash"},
        {"/main.js", "/main.js", "a leading slash is not doubled"},
        {"./main.js", "/main.js", "a single dot segment is dropped"},
        {"a//b", "/a/b", "empty segments are dropped"},
        {"a\\b", "/a/b", "a backslash separates segments too"},
        {"a/./b/", "/a/b", "inner dots and a trailing slash vanish"},
        {"../index.html", "/../index.html", "two dots are kept, so the key matches nothing"},
        {"a/../index.html", "/a/../index.html", "two dots are not resolved against the segment before"},
        {"...", "/...", "three dots are an ordinary name"},
        {"", "/", "nothing left gives the root key"},
        {"Main.JS", "/Main.JS", "letter case is kept"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(assetKey(c.input), c.expected) << c.reason;
    }
}

TEST(PercentDecode, DecodesValidEscapesAndKeepsTheRest) {
    // In "%%41" the first percent is followed by "%4", which is not a pair of hex digits, so it
    // stays; reading goes on at the second, where 41 gives "A". Repair comes after decoding, which
    // is why "%FF" ends as U+FFFD. The NUL case needs the counted constructor, as a plain "\0"
    // literal would give an empty string.
    const TextCase cases[] = {
        {"%6Dain.js", "main.js", "upper-case hex"},
        {"%6dain.js", "main.js", "lower-case hex"},
        {"100%", "100%", "a percent sign at the end stays"},
        {"%4", "%4", "one hex digit is not an escape"},
        {"%zz.js", "%zz.js", "non-hex digits are not an escape"},
        {"%%41", "%A", "the second percent starts the escape"},
        {"a%2Fb", "a/b", "an encoded slash becomes a separator after decoding"},
        {"%C3%A9", "\xC3\xA9", "a valid UTF-8 sequence survives"},
        {"%FF", "\xEF\xBF\xBD", "a byte that is never UTF-8 becomes U+FFFD"},
        {"%C3", "\xEF\xBF\xBD", "a sequence cut short becomes U+FFFD"},
        {"%00", std::string(1, '\0'), "a NUL byte is just a byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentDecode(c.input), c.expected) << c.reason << " (" << c.input << ")";
    }
}

TEST(RepairUtf8, ReplacesEachMaximalInvalidSubpartOnce) {
    // U+FFFD, the replacement character, written out in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    // The number of replacements is the point. After ED only 80 to 9F may follow, so in ED A0 80
    // the lead fails alone and both other bytes are strays: three errors. E2 82 is a proper
    // beginning, so the cut sequence is one error and the "A" after it survives. That literal is
    // split in two because "\x82A" would be read as a single longer hex escape.
    const TextCase cases[] = {
        {"plain ascii", "plain ascii", "ASCII passes"},
        {"\xE2\x82\xAC\xF0\x9F\x93\xA6", "\xE2\x82\xAC\xF0\x9F\x93\xA6", "valid 3- and 4-byte sequences pass"},
        {"\xC0\x80", r + r, "an overlong lead is invalid on its own, and so is the stray continuation"},
        {"\xED\xA0\x80", r + r + r, "a surrogate is three separate errors"},
        {"\xE2\x82"
         "A",
         r + "A", "a cut sequence is one error and the next byte is read again"},
        {"\xF0\x9F\x93", r, "a cut sequence at the end is one error"},
        {"\xF4\x90\x80\x80", r + r + r + r, "above U+10FFFF every byte is an error"},
        {"\x80\xBF", r + r, "lone continuation bytes are one error each"},
        {"\xF8\x88\x80\x80\x80", r + r + r + r + r, "five-byte forms do not exist"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repairUtf8(c.input), c.expected) << c.reason;
    }
}

TEST(PageOrigin, MatchesOnlyTheOriginItself) {
    // The text after the host decides. A plain prefix check would let "localhost.evil" and
    // "localhost:8080" through; in the accepted cases the origin is followed by nothing, "/" or
    // "?".
    const struct {
        const char* url;
        bool onOrigin;
        const char* reason;
    } cases[] = {
        {"stowbench://localhost", true, "the bare origin"},
        {"stowbench://localhost/", true, "the start address"},
        {"stowbench://localhost/main.js?v=2", true, "a file with a query"},
        {"stowbench://localhost?x", true, "a query on the bare origin"},
        {"stowbench://localhost.evil/", false, "a longer host is another origin"},
        {"stowbench://localhost:8080/", false, "a port makes another origin"},
        {"stowbench://other/", false, "another host"},
        {"file:///home/user/package.deb", false, "a dropped file"},
        {"http://localhost/", false, "another scheme"},
        {"", false, "nothing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isOnPageOrigin(c.url), c.onOrigin) << c.reason << " (" << c.url << ")";
    }
}

TEST(PageOrigin, StartsTheWindowAtItsAppPath) {
    // The path goes through the same key rule as a request, so "./index.html" and "index.html"
    // open the same address. The index page is shown as "/" and not under its file name.
    const TextCase cases[] = {
        {"index.html", "stowbench://localhost/", "the page the root answers with opens as the root"},
        {"./index.html", "stowbench://localhost/", "keyed as the table keys it"},
        {"docs/help.html", "stowbench://localhost/docs/help.html", "any other file by its key"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pageStartUrl({PageAddress::Kind::AppPath, c.input}).value(), c.expected) << c.reason;
    }
    // Ties the window's real definition to the rule: if its path stopped being the index page,
    // this would fail.
    EXPECT_EQ(pageStartUrl(kMainWindow.url).value(), "stowbench://localhost/");

    // An external address yields a failure and not a URL, and the reason names the address that
    // was turned down.
    const auto external = pageStartUrl({PageAddress::Kind::ExternalUrl, "https://example.org/"});
    ASSERT_FALSE(external.ok()) << "the view stays on the page origin";
    EXPECT_NE(external.reason().find("https://example.org/"), std::string::npos) << external.reason();
}

TEST(WebDataFolder, NamesTheIdentifierUnderTheUserFoldersOrNothing) {
    // One folder ends in a slash and the other does not; both must give exactly one slash before
    // the identifier.
    const auto folders = webDataFolders("/home/u/.local/share/", "/home/u/.cache", "com.hovar.stowbenchui");
    ASSERT_TRUE(folders.has_value());
    EXPECT_EQ(folders->data, "/home/u/.local/share/com.hovar.stowbenchui");
    EXPECT_EQ(folders->cache, "/home/u/.cache/com.hovar.stowbenchui");

    // With its trailing slash removed "/" is empty, yet it must not be taken for an unknown
    // folder: the result is "/id", not "//id" and not nothing.
    EXPECT_EQ(webDataFolders("/", "/", "id")->data, "/id") << "the root folder is still a folder";
    // Both folders have to be known and absolute. If one is not, there is no result at all, never
    // a pair with one half filled in.
    EXPECT_FALSE(webDataFolders("", "/c", "id")) << "no data folder known";
    EXPECT_FALSE(webDataFolders("relative/share", "/c", "id"))
        << "a relative folder would move with the working folder";
    EXPECT_FALSE(webDataFolders("/d", "", "id")) << "no cache folder known";
}

}  // namespace
}  // namespace stowbench::test
