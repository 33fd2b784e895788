// The server's answers and a stored checksum file, read as the command and
// the window's download read them.

#include "server_answers.hpp"

#include "checksum_file.hpp"
#include "checksum_line.hpp"

#include <gtest/gtest.h>

namespace stowbench::test {
namespace {

// The record carries a member the test calls "later", which the reader passes over, so a server
// may add members without breaking this client.
TEST(ServerAnswers, AListPageGivesItsRecordsAndItsCursor) {
    const Result<PackageListPage> page = parsePackageList(R"({"packages": [
        {"version": "1.0", "filename": "a.deb", "checksum_filename": "a.deb.checksum", "stored_path": "p",
         "os": "linux", "distro": "debian", "release": "12", "package": "a", "sha256": "ab", "size": 12,
         "added_at": "t", "later": {"member": 1}}], "next": "c1", "total": 7})");
    ASSERT_TRUE(page) << page.reason();
    ASSERT_EQ(page->packages.size(), 1u);
    EXPECT_EQ(page->packages[0].distro, "debian");
    EXPECT_EQ(page->packages[0].size, 12u);
    EXPECT_EQ(page->next, "c1");
    EXPECT_EQ(page->total, 7u);
    // The answer of a server that knows no pages, with only the four members.
    const Result<PackageListPage> old = parsePackageList(
        R"({"packages":[{"version":"1","filename":"f","checksum_filename":"f.checksum","stored_path":"s"}]})");
    ASSERT_TRUE(old);
    // A missing cursor or size is told apart from an empty or zero one: both are absent here, not
    // defaulted.
    EXPECT_FALSE(old->next);
    EXPECT_FALSE(old->packages[0].size);
}

// The bodies go from empty text and wrong JSON types to a record lacking required members and
// plain HTML. One bad record refuses the whole page.
TEST(ServerAnswers, WhatCannotBeReadIsRefusedWithAReason) {
    for (const char* body : {"", "null", "[]", "{\"packages\": 3}", "{}", "{\"packages\": [1]}",
                             "{\"packages\": [{\"version\": \"1\"}]}", "<html>", "{\"packages\": [}"}) {
        const Result<PackageListPage> page = parsePackageList(body);
        EXPECT_FALSE(page) << body;
        // The expectation above does not end the loop, so a reason is asked for only when there is
        // a failure to give one.
        if (!page) {
            EXPECT_FALSE(page.reason().empty());
        }
    }
    EXPECT_FALSE(parseFilterOptions(R"({"os_options": "linux"})"));
    EXPECT_FALSE(parseFilterOptions(R"({"package_options": [1]})"));
    // Unknown members are ignored and a missing list reads as empty; only a list of the wrong
    // type, as in the two calls above, is refused.
    const Result<FilterOptionLists> options = parseFilterOptions(R"({"os_options": ["linux"], "more": 1})");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->os, std::vector<std::string>{"linux"});
    EXPECT_TRUE(options->package.empty());
}

// A JSON error member is preferred. Other text is used as it is, with the inner line break turned
// into a space and the last one dropped.
TEST(ServerAnswers, AFailuresReasonIsItsErrorOrItsTextOnOneLine) {
    EXPECT_EQ(failureReason(R"({"error": "package is required"})"), "package is required");
    EXPECT_EQ(failureReason("<h1>Bad\nGateway</h1>\n"), "<h1>Bad Gateway</h1>");
    EXPECT_EQ(failureReason(""), "(no reason given)");
    // Long text is cut: 600 characters come back as 503.
    EXPECT_EQ(failureReason(std::string(600, 'x')).size(), 503u);
}

// The forms are a digest with two spaces, and a digest with a space and an asterisk. The line end
// may be LF, CRLF or missing.
TEST(ChecksumFile, AStoredOneIsReadInBothOfSha256sumsForms) {
    const std::string digest(64, 'a');
    struct Case {
        std::string text;
        std::string name;  // empty: refused
    };
    // The refused ones, in turn: a second line, no name, a single space, a digest whose 64th
    // character is no hex digit, and an empty file.
    for (const Case& c :
         {Case{digest + "  tool 1.0.deb\n", "tool 1.0.deb"}, Case{digest + " *x.zip", "x.zip"},
          Case{std::string(64, 'F') + "  y\r\n", "y"}, Case{digest + "  a\nb", ""}, Case{digest + "  ", ""},
          Case{digest + " x", ""}, Case{digest.substr(1) + "g  x", ""}, Case{"", ""}}) {
        const Result<ChecksumLine> entry = parseChecksumFile(c.text, LineEnd::LineFeedOrCrLf);
        if (c.name.empty()) {
            EXPECT_FALSE(entry) << c.text;
            continue;
        }
        ASSERT_TRUE(entry) << c.text << ": " << entry.reason();
        EXPECT_EQ(entry->name, c.name);
        // The digest comes back in lower case, which the case of 64 capital F depends on.
        EXPECT_EQ(entry->digestHex.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

}  // namespace
}  // namespace stowbench::test
