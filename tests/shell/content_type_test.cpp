// The type served for a body: sniffing first, then the extension table.

#include "content_type.hpp"

#include <gtest/gtest.h>

#include <string>

namespace stowbench::test {
namespace {

TEST(Sniffing, RecognisesHtmlOpeningsOnlyWhenTheTagEnds) {
    // The bodies cover both ends of the rule: what may stand before the tag, and what must follow
    // it. A space or ">" ends a tag, so "<p class=x>" counts, while "<bodyx>" and the cut-off "<a"
    // do not.
    const struct {
        std::string body;
        bool html;
        const char* reason;
    } cases[] = {
        {"<!DOCTYPE html>\r\n<html>", true, "the page's own opening, mixed case"},
        {" \t\r\n\f<html>", true, "leading white space is skipped"},
        {"<HEAD>", true, "upper case"},
        {"<p class=x>", true, "a one-letter tag followed by a space"},
        {"<b>bold</b>", true, "<B followed by >"},
        {"<!-- note -->", true, "a comment"},
        {"<br>", true, "<BR is its own opening, not <B"},
        {"<body\n>", false, "a line feed does not end the tag"},
        {"<bodyx>", false, "a longer tag name"},
        {"<a", false, "the body ends before the tag does"},
        {"<svg xmlns='x'>", false, "svg is not an HTML opening"},
        {"\v<html>", false, "vertical tab is not sniffing white space"},
        {"text <html>", false, "only the start counts"},
    };
    for (const auto& c : cases) {
        // Comparing with a filled optional makes no result and some other type both count as "not
        // HTML", so the false rows do not say which of the two was returned.
        EXPECT_EQ(sniffContentType(c.body) == std::optional<std::string_view>("text/html"), c.html) << c.reason;
    }
}

TEST(Sniffing, RecognisesXmlScriptsAndBinarySignatures) {
    EXPECT_EQ(sniffContentType("<?xml version=\"1.0\"?><svg/>"), "text/xml");
    EXPECT_EQ(sniffContentType("#!/bin/sh\necho hi\n"), "text/x-shellscript");
    // The length is passed because the literal contains zero bytes; without it the string would
    // end at the first of them.
    EXPECT_EQ(sniffContentType(std::string("\x89PNG\r\n\x1A\n\0\0", 10)), "image/png");
    EXPECT_EQ(sniffContentType(std::string("\0\0\1\0\1\0", 6)), "image/vnd.microsoft.icon");
    // The literal is split because "f" is a hexadecimal digit and would otherwise be read as part
    // of the \x18 escape. Four bytes and eight more make the 12 passed as length.
    EXPECT_EQ(sniffContentType(std::string("\0\0\0\x18"
                                           "ftypmp42",
                                           12)),
              "video/mp4");
    EXPECT_EQ(sniffContentType("GIF89a"), "image/gif");
    // What the page's own script and style sheet look like: nothing.
    EXPECT_EQ(sniffContentType("\"use strict\";\r\nconst STORAGE_KEY = 1;"), std::nullopt);
    EXPECT_EQ(sniffContentType(":root {\r\n  --accent: #2563eb;\r\n}"), std::nullopt);
    EXPECT_EQ(sniffContentType(""), std::nullopt);
}

TEST(ContentType, ExtensionTableIsExactAndCaseSensitive) {
    // An extension the table lacks gives text/html. Only what follows the last dot counts, so
    // "a.tar.gz" is looked up as "gz" and misses. A name without a dot is looked up whole: "css"
    // is found, "README" is not.
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"styles.css", "text/css"},
        {"a.less", "text/css"},
        {"a.sass", "text/css"},
        {"a.styl", "text/css"},
        {"a.csv", "text/csv"},
        {"index.html", "text/html"},
        {"favicon.ico", "image/vnd.microsoft.icon"},
        {"main.js", "text/javascript"},
        {"m.mjs", "text/javascript"},
        {"d.json", "application/json"},
        {"d.jsonld", "application/ld+json"},
        {"v.mp4", "video/mp4"},
        {"x.bin", "application/octet-stream"},
        {"t.rtf", "application/rtf"},
        {"i.svg", "image/svg+xml"},
        {"r.txt", "text/plain"},
        {"MAIN.JS", "text/html"},
        {"a.tar.gz", "text/html"},
        {"README", "text/html"},
        {"dir.js/file", "text/html"},
        {"css", "text/css"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contentTypeForExtension(c.path), c.type) << c.path;
    }
}

TEST(ContentType, SniffedTypeWinsExceptForSvgAndPlainText) {
    // The body wins over the name: a page sent in answer to a request for a script is still served
    // as HTML.
    EXPECT_EQ(chooseContentType("Main.js", "<!DOCTYPE html><html>"), "text/html") << "the page served for a miss";
    EXPECT_EQ(chooseContentType("main.js", "const x = 1;"), "text/javascript");
    EXPECT_EQ(chooseContentType("pic.svg", "<html><svg/></html>"), "image/svg+xml") << "svg skips sniffing";
    // Sniffing also overrides an extension that the table knows, here "json".
    EXPECT_EQ(chooseContentType("feed.json", "<?xml version='1.0'?>"), "text/xml");
    EXPECT_EQ(chooseContentType("notes.txt", "plain words"), "text/plain");
}

}  // namespace
}  // namespace stowbench::test
