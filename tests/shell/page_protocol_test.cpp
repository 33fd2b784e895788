// Answering the web view's requests to the page origin from the table.

#include "page_protocol.hpp"

#include "asset_lookup.hpp"
#include "fixture_table.hpp"

#include <gtest/gtest.h>

#include <string>

namespace stowbench::test {
namespace {

// Checks how an address on the page's origin becomes a response, using small asset tables built in
// memory. lookupAsset is tested for a single key, resolveAsset for the fallbacks tried when that
// key has no entry, and servePageRequest for the whole answer with its status, type and origin
// header. The texts below are both what goes into a table and what must come back, and they
// differ, so a body shows which file answered.
const std::string kPage = "<!DOCTYPE html>\r\n<html><body>page</body></html>\r\n";
const std::string kScript = "const answer = 42;\r\n";
const std::string kStyles = "body { margin: 0; }\r\n";

// Keys start with a slash and keep their letter case. Each test builds its own table, so damaging
// an entry in one test cannot reach another.
FixtureTable pageFiles() {
    return FixtureTable{{"/index.html", kPage}, {"/main.js", kScript}, {"/styles.css", kStyles}};
}

TEST(ServePageRequest, AnswersEveryRequestShapeWithTheRightFile) {
    const FixtureTable files = pageFiles();
    const AssetTable table = files.table();
    const struct {
        const char* url;
        const std::string& body;
        const char* type;
        const char* reason;
    } cases[] = {
        {"stowbench://localhost", kPage, "text/html", "the bare origin is the page"},
        {"stowbench://localhost/", kPage, "text/html", "the start address is the page"},
        {"stowbench://localhost/main.js?v=2", kScript, "text/javascript", "the query is ignored"},
        {"stowbench://localhost/main.js#top", kScript, "text/javascript", "the fragment is ignored"},
        {"stowbench://localhost/styles.css/", kStyles, "text/css", "one trailing slash is removed"},
        {"stowbench://localhost/%6Dain.js", kScript, "text/javascript", "the path is percent-decoded"},
        {"stowbench://localhost/./main.js", kScript, "text/javascript", "a dot segment is dropped"},
        {"stowbench://localhost//main.js", kScript, "text/javascript", "an empty segment is dropped"},
        {"stowbench://localhost/Main.js", kPage, "text/html", "other letter case misses; sniffed as the page"},
        {"stowbench://localhost/favicon.ico", kPage, "text/html", "a missing file gets the page, sniffed"},
        {"stowbench://localhost/index", kPage, "text/html", "the .html fallback"},
        {"stowbench://localhost/../main.js", kPage, "text/html", "two dots never match a key"},
        {"stowbench://localhost/?a=1#b", kPage, "text/html", "query and fragment on the root"},
    };
    // A fallback to the page is still a 200, so the status alone cannot tell a hit from a miss;
    // body and type together do.
    for (const auto& c : cases) {
        const PageResponse response = servePageRequest(table, c.url);
        EXPECT_EQ(response.status, 200) << c.reason;
        EXPECT_EQ(response.body, c.body) << c.reason;
        EXPECT_EQ(response.contentType, c.type) << c.reason;
        EXPECT_EQ(response.accessControlAllowOrigin, "stowbench://localhost") << c.reason;
    }
}

TEST(ResolveAsset, TriesTheFallbacksInOrder) {
    // Holds both fallback keys for /docs, so the answer shows which of the two is tried first;
    // withIndexOnly below then leaves only the second.
    const FixtureTable withBoth{
        {"/index.html", kPage}, {"/docs.html", "<p>docs page</p>"}, {"/docs/index.html", "<p>docs index</p>"}};
    const FixtureTable withIndexOnly{{"/index.html", kPage}, {"/docs/index.html", "<p>docs index</p>"}};
    const FixtureTable withExact{{"/index.html", kPage}, {"/docs", "exact"}, {"/docs.html", "<p>docs page</p>"}};

    const auto bodyFor = [](const FixtureTable& files, const char* path) {
        return resolveAsset(files.table(), path).value().body;
    };
    // The request ends in a slash but the key does not: /docs/ becomes /docs before the first
    // lookup.
    EXPECT_EQ(bodyFor(withExact, "/docs/"), "exact") << "the exact key comes first";
    EXPECT_EQ(bodyFor(withBoth, "/docs/"), "<p>docs page</p>") << "then P + .html";
    EXPECT_EQ(bodyFor(withIndexOnly, "/docs/"), "<p>docs index</p>") << "then P + /index.html";
    EXPECT_EQ(bodyFor(withIndexOnly, "/nothing/"), kPage) << "then the page";
}

TEST(ResolveAsset, TypeFollowsTheRequestedPathNotTheKeyThatAnswered) {
    // The only key that can answer ends in .html, so a type taken from the key would be text/html
    // instead of text/csv. Compare /Main.js above, where the page's markup comes back as text/html
    // in spite of the .js path.
    const FixtureTable files{{"/index.html", kPage}, {"/report.csv.html", "a,b\r\n"}};
    const auto asset = resolveAsset(files.table(), "/report.csv").value();
    EXPECT_EQ(asset.body, "a,b\r\n");
    EXPECT_EQ(asset.contentType, "text/csv");
}

TEST(ResolveAsset, RepairsUtf8OnlyInHtmlFiles) {
    // In UTF-8 the byte E9 opens a three-byte sequence, but a plain character follows it here. The
    // repair puts U+FFFD, the bytes EF BF BD, in its place.
    const std::string broken = "<p>caf\xE9</p>";
    const FixtureTable files{{"/index.html", kPage}, {"/broken.html", broken}, {"/broken.bin", broken}};
    EXPECT_EQ(resolveAsset(files.table(), "/broken.html").value().body, "<p>caf\xEF\xBF\xBD</p>");
    EXPECT_EQ(resolveAsset(files.table(), "/broken.bin").value().body, broken) << "other files go out byte for byte";
}

// A stream that does not unpack gives the same nullopt as a key that is not there, so callers have
// one kind of miss to handle.
TEST(LookupAsset, DamagedStreamCountsAsMissing) {
    FixtureTable files = pageFiles();
    EXPECT_EQ(lookupAsset(files.table(), "/main.js"), kScript);
    EXPECT_EQ(lookupAsset(files.table(), "/nope.js"), std::nullopt);

    // The damaged variants come from a real stream, so the cut and the extra byte are the only
    // things wrong with them.
    const std::vector<std::uint8_t> intact = tools::compressAsset(kScript);
    const std::vector<std::vector<std::uint8_t>> damaged{
        {0xFF, 0xFF, 0xFF, 0xFF},                                                 // not a stream at all
        {intact.begin(), intact.begin() + static_cast<long>(intact.size() / 2)},  // cut short
        [&] {
            // The whole stream is still there; the lookup must notice that input is left over
            // after its end.
            auto v = intact;
            v.push_back(0x00);
            return v;
        }(),  // bytes after the end
        {},   // empty
    };
    for (const auto& bytes : damaged) {
        // Replaces the entry under the same key, so each round tests one kind of damage by itself.
        files.damage("/main.js", bytes);
        EXPECT_EQ(lookupAsset(files.table(), "/main.js"), std::nullopt);
        const PageResponse response = servePageRequest(files.table(), "stowbench://localhost/main.js");
        EXPECT_EQ(response.status, 200) << "the fallbacks carry on to the page";
        EXPECT_EQ(response.body, kPage);
        EXPECT_EQ(response.contentType, "text/html");
    }
}

TEST(ServePageRequest, DamagedPageIsA500WithTheNormalisedPath) {
    FixtureTable files = pageFiles();
    // With the page itself unreadable the last fallback fails too, which leaves nothing to answer
    // with.
    files.damage("/index.html", {0x00, 0x01});
    // The query goes, %20 becomes a space and the outer slashes are dropped, which leaves "a b" in
    // the message.
    const PageResponse response = servePageRequest(files.table(), "stowbench://localhost/a%20b/?q=1");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.contentType, "text/plain");
    EXPECT_EQ(response.accessControlAllowOrigin, "stowbench://localhost");
    EXPECT_EQ(response.body, "asset not found: a b");

    const PageResponse root = servePageRequest(files.table(), "stowbench://localhost/");
    EXPECT_EQ(root.body, "asset not found: index.html") << "the empty path is named index.html";
}

// The table is intact here, so the refusal comes from the host alone. The addresses cover another
// host, the right host with a port added, and a host that merely begins with the right name, which
// a plain prefix comparison would let through.
TEST(ServePageRequest, AnotherHostOfTheSchemeNeverGetsThePage) {
    const FixtureTable files = pageFiles();
    for (const char* url : {"stowbench://elsewhere/", "stowbench://localhost:1/main.js", "stowbench://localhostx/"}) {
        const PageResponse response = servePageRequest(files.table(), url);
        EXPECT_EQ(response.status, 500) << url;
        EXPECT_EQ(response.contentType, "text/plain") << url;
        EXPECT_EQ(response.body.find("<html>"), std::string::npos) << url;
    }
}

}  // namespace
}  // namespace stowbench::test
