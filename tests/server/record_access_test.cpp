// Finding, fetching and removing records over HTTP: list pages, the package
// search, downloads with ranges, deletes. Runs on folders and SQLite, and in
// the engines label on the object store and PostgreSQL.
#include "engines.hpp"
#include "raw_connection.hpp"
#include "server_fixture.hpp"

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace stowbench::test {
namespace {

using json = nlohmann::json;

// The stored path spells out os, distro, release, package, version and filename, as in
// linux/debian/12/tool/1.0/tool.deb, so it can stand for the whole record in sets and order
// comparisons.
std::string identityOf(const json& record) { return record["stored_path"].get<std::string>(); }

// Adds the HTTP calls of these tests to the server fixture. A Result without an answer from the
// server converts to false, so tests check it before they read the status or the body.
class RecordAccessTest : public ServerFixture {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the base fixture is not set up when engines are
        // missing, and GoogleTest then leaves out the test body too. It still calls TearDown after
        // a skip.
        if (sharedEnginesMissing()) GTEST_SKIP() << "no engines: run through scripts/test.sh";
        ServerFixture::SetUp();
    }

    // An ASSERT in a helper returns only from the helper: a failed upload marks the test as
    // failed, but the test body goes on with the next line.
    void stored(const Upload& u) const {
        const auto res = upload(u);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 201) << res->body;
    }

    // The headers come by value so that Origin can be added to the caller's own, such as Range.
    // Sending Origin on each request lets a test look at the cross-origin headers of the answer as
    // well.
    [[nodiscard]] httplib::Result get(const std::string& target, httplib::Headers headers = {}) const {
        headers.emplace("Origin", kOrigin);
        return client().Get(target, headers);
    }

    // Pass another origin to act as a foreign page; an empty one leaves the header out altogether.
    // The query goes into the target as it stands, so a caller has to escape it.
    [[nodiscard]] httplib::Result remove(const std::string& query, const std::string& origin = kOrigin) const {
        httplib::Headers headers;
        if (!origin.empty()) headers.emplace("Origin", origin);
        return client().Delete("/packages?" + query, headers);
    }

    // Every page of a list, following `next`; between pages `between(n)` may
    // change the repository.
    [[nodiscard]] std::vector<std::string> allPages(const std::string& query, int limit,
                                                    const std::function<void(int)>& between = {}) const {
        std::vector<std::string> seen;
        std::string after;
        // The bound turns a server that keeps giving cursors into a test failure instead of a
        // hang. With a limit of 3 it allows up to 3000 records.
        for (int page = 0; page < 1000; ++page) {
            const json answer = getJson("/packages?" + query + "&limit=" + std::to_string(limit) + after);
            EXPECT_LE(answer["packages"].size(), static_cast<std::size_t>(limit));
            for (const json& record : answer["packages"]) seen.push_back(identityOf(record));
            // A paged answer has to carry `next` on the last page too, as null: operator[] on a
            // const json has no defined result for a key that is missing.
            if (answer["next"].is_null()) return seen;
            // The cursor is put into the query unescaped, so it must consist of characters that
            // need no percent escape.
            after = "&after=" + answer["next"].get<std::string>();
            // Runs only when another page follows, with the number of the page just read, counted
            // from 0. A list that fits on one page never calls it.
            if (between) between(page);
        }
        ADD_FAILURE() << "the pages never end";
        return seen;
    }
};

// The place in the layout is left to the defaults of Upload, which the tests below address as
// linux, debian, 12 and tool. The content names both version and file, so the bytes of two records
// differ and a mix-up between them shows.
Upload record(const std::string& version, const std::string& filename = "tool.deb") {
    Upload u;
    u.version = version;
    u.filename = filename;
    u.content = "bytes of " + version + " " + filename + "\n";
    return u;
}

// Records arriving while a client pages through a list, before and after its
// place, neither hide a record that was there nor show one twice; the pages
// come in the list's own order.
TEST_F(RecordAccessTest, PagesMissAndRepeatNothingWhileRecordsArrive) {
    // Chosen so that plain text order would be wrong: 1.10 is newer than 1.2, and a tilde sorts
    // before the end of the version, so 1.0~rc1 is older than 1.0 and 3.0~beta is still newer than
    // 2.0.
    const std::vector<std::string> versions = {"1.0", "1.0~rc1", "1.2", "1.10", "2.0", "0.9", "1.1", "3.0~beta"};
    for (const std::string& v : versions) {
        stored(record(v));
        stored(record(v, "tool-dbg.deb"));  // two records of one version: ties on the version
    }
    const std::string query = "os=linux&distro=debian&release=12&package=tool";
    for (const std::string sort : {"version", "added"}) {
        SCOPED_TRACE(sort);
        std::vector<std::string> before;
        // Without a limit the whole list comes in one answer, which gives a reference that does
        // not depend on paging.
        const json listed = getJson("/packages?" + query + "&sort=" + sort);
        for (const json& r : listed["packages"]) before.push_back(identityOf(r));
        // At least 16 records, not exactly: the second round also finds what the first one added.
        ASSERT_GE(before.size(), 2 * versions.size());
        int added = 0;
        // Pages of 3 over pairs of equal versions put a page border inside a pair. The first page
        // by version holds both records of 3.0~beta and one of 2.0, so the cursor must tell the
        // two records of 2.0 apart. The walk still ends: by version, 9.x lands behind the reader,
        // so at most two of the three new records lie ahead while each full page takes three away.
        const std::vector<std::string> seen = allPages(query + "&sort=" + sort, 3, [&](int page) {
            // A newer and an older version than any so far, and one in between.
            for (const std::string& v :
                 {"9." + std::to_string(page), "0.0." + std::to_string(page), "1.5." + std::to_string(page)}) {
                // The sort name in the version keeps the rounds apart: 9.0-version and 9.0-added
                // are two records. Without it the second round would upload the same records
                // again, and stored() accepts only a 201.
                stored(record(v + "-" + sort));
                ++added;
            }
        });
        const std::set<std::string> unique(seen.begin(), seen.end());
        EXPECT_EQ(unique.size(), seen.size()) << "a record came twice";
        // Only the records from before the walk must be seen. One added during it may show or not,
        // depending on which side of the cursor it fell.
        for (const std::string& r : before) EXPECT_TRUE(unique.contains(r)) << r << " was lost";
        // In the order of the whole list as it stands now.
        std::vector<std::string> now;
        // The list is read again because records came in meanwhile. Those the walk did not see are
        // left out, so what is compared is the relative order of the ones it did see.
        const json relisted = getJson("/packages?" + query + "&sort=" + sort);
        for (const json& r : relisted["packages"]) {
            if (unique.contains(identityOf(r))) now.push_back(identityOf(r));
        }
        EXPECT_EQ(seen, now);
        // Guards the test itself: if the list fitted on one page, nothing would have been added
        // between pages and the checks above would prove little.
        EXPECT_GT(added, 0);
    }
    // The seed's request is answered as before: the whole list, newest first.
    const json whole = getJson("/packages?" + query);
    EXPECT_FALSE(whole.contains("next"));
    EXPECT_TRUE(whole["packages"][0]["version"].get<std::string>().starts_with("9."));
    // The total counts all matching records and not the two on this page, and a limit without a
    // sort begins at the same record as the unlimited list.
    const json first = getJson("/packages?" + query + "&limit=2");
    EXPECT_EQ(first["total"], whole["packages"].size());
    EXPECT_EQ(first["packages"][0], whole["packages"][0]);
}

// The older version is uploaded last, so the two orders disagree: by version 2.0 would lead, by
// upload time 1.0 does. The pause is longer than one second, so the two upload times differ even
// after cutting to whole seconds. With one record per page and two in total, a cursor must follow.
TEST_F(RecordAccessTest, AddedOrderIsNewestUploadFirst) {
    stored(record("2.0"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // upload times count whole seconds
    stored(record("1.0"));
    const json page = getJson("/packages?os=linux&distro=debian&release=12&package=tool&sort=added&limit=1");
    EXPECT_EQ(page["packages"][0]["version"], "1.0");
    EXPECT_EQ(page["total"], 2);
    EXPECT_TRUE(page["next"].is_string());
}

// Each refusal must be a 400 whose body gives the reason, so a query refused for some other cause
// does not pass. The limits 0 and 1001 lie just outside the accepted range of 1 to 1000.
TEST_F(RecordAccessTest, BadPagingAndSearchQueriesAreRefused) {
    stored(record("1.0"));
    stored(record("2.0"));
    // One of two records fits, so this page holds 2.0 and its cursor points just behind it. The
    // cursor belongs to the version order, which the case with sort=added relies on.
    const json first = getJson("/packages?os=linux&distro=debian&release=12&package=tool&limit=1");
    const std::string versionCursor = first["next"];
    const std::string list = "/packages?os=linux&distro=debian&release=12&package=tool";
    const std::pair<std::string, std::string> cases[] = {
        {list + "&limit=0", "limit must be a whole number from 1 to 1000"},
        {list + "&limit=1001", "limit must be"},
        {list + "&limit=-1", "limit must be"},
        {list + "&limit=1&limit=2", "more than once"},
        {list + "&sort=size", "sort must be"},
        {list + "&after=AAAA", "not one that this server gave"},
        {list + "&after=" + versionCursor + "x", "not one that this server gave"},
        {list + "&sort=added&after=" + versionCursor, "another order"},
        {"/packages/filters?limit=5000", "limit must be"},
        {"/packages/filters?q=" + std::string(256, 'a'), "longer than any package name"},
    };
    for (const auto& [target, reason] : cases) {
        const auto res = get(target);
        ASSERT_TRUE(res) << target;
        EXPECT_EQ(res->status, 400) << target;
        EXPECT_NE(res->body.find(reason), std::string::npos) << target << ": " << res->body;
    }
    // A cursor outlives the record it names.
    ASSERT_EQ(remove("os=linux&distro=debian&release=12&package=tool&version=2.0&filename=tool.deb")->status, 200);
    // The cursor still names 2.0, which is deleted by now, and the page after it starts at 1.0.
    // The server therefore has to find the place without the record being there.
    const json rest = getJson(list + "&limit=1&after=" + versionCursor);
    ASSERT_EQ(rest["packages"].size(), 1u);
    EXPECT_EQ(rest["packages"][0]["version"], "1.0");
}

// Six packages in mixed case, four of which contain "alph" in some spelling, one of them not at
// the start of the name.
TEST_F(RecordAccessTest, PackageSearchNarrowsTheOptionsIgnoringCase) {
    for (const std::string name : {"Alpha", "alphabet", "beta", "ALPHONSE", "gamma", "mixed-alph"}) {
        Upload u = record("1.0");
        u.package = name;
        stored(u);
    }
    const auto options = [this](const std::string& query) {
        return getJson("/packages/filters?" + query)["package_options"].get<std::vector<std::string>>();
    };
    // The names keep their own spelling and come in byte order, where capitals stand before small
    // letters: ALPHONSE, then Alpha, then alphabet.
    EXPECT_EQ(options("q=alph"), (std::vector<std::string>{"ALPHONSE", "Alpha", "alphabet", "mixed-alph"}));
    // The limit cuts the sorted matches, so of the four names above the first two remain.
    EXPECT_EQ(options("q=ALPH&limit=2"), (std::vector<std::string>{"ALPHONSE", "Alpha"}));
    EXPECT_EQ(options("q=zzz"), std::vector<std::string>{});
    EXPECT_EQ(options("q=&os=linux").size(), 6u) << "an empty q narrows nothing";
    const json all = getJson("/packages/filters?os=linux&distro=debian&release=12");
    EXPECT_EQ(all["package_options"].size(), 6u);
    EXPECT_EQ(all["os_options"], json::parse(R"(["linux"])")) << "q and limit narrow only the packages";
}

// Covers the whole file, ranges, resuming, HEAD and the checksum file on one stored record. The
// file name has umlauts, quotes and spaces, so escaping is tested in the query as well as in the
// answer's headers.
TEST_F(RecordAccessTest, DownloadsServeWholeFilesAndSingleRanges) {
    Upload u = record("1.0", "tööl \"x\" 1.0.deb");
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    u.content.resize(3 << 20);  // several chunks of the transport
    // The cast keeps the low eight bits of each number, so the content is binary and may hold zero
    // bytes and line ends anywhere.
    for (char& c : u.content) c = static_cast<char>(random());
    stored(u);
    const std::string size = std::to_string(u.content.size());
    const std::string target =
        "/packages/"
        "download?os=linux&distro=debian&release=12&package=tool&version=1.0&file=t%C3%B6%C3%B6l%20%22x%22%201.0.deb";
    const auto whole = get(target);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200) << whole->body.substr(0, 300);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings of 3 MiB on a
    // failure.
    EXPECT_TRUE(whole->body == u.content) << "the bytes differ";
    EXPECT_EQ(whole->get_header_value("Content-Length"), size);
    // The entity tag is the SHA-256 of the content in quotes; the If-Range requests below depend
    // on this.
    EXPECT_EQ(whole->get_header_value("ETag"), "\"" + sha256Hex(u.content) + "\"");
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    {
        // As sent: the client library decodes percent escapes in header values.
        RawConnection raw(server->port());
        raw.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n\r\n");
        const std::string head = raw.receiveUntil("\r\n\r\n", std::chrono::seconds(10));
        // The plain name replaces each byte it cannot carry: the two letters ö are four bytes in
        // UTF-8 and become four underscores, and each quote becomes one. The second form,
        // filename*, keeps the full name in percent escapes, which clients that know it prefer.
        EXPECT_NE(head.find("\r\nContent-Disposition: attachment; filename=\"t____l _x_ 1.0.deb\"; "
                            "filename*=UTF-8''t%C3%B6%C3%B6l%20%22x%22%201.0.deb\r\n"),
                  std::string::npos)
            << head;
    }
    EXPECT_EQ(whole->get_header_value("Access-Control-Allow-Origin"), kOrigin);

    const std::uint64_t n = u.content.size();
    // For a 206 or a 200, first and last bound the bytes the body must hold, so a 200 has 0 and n
    // - 1. For a 416 they are not read.
    struct Case {
        std::string range;
        int status;
        std::uint64_t first;
        std::uint64_t last;  // inclusive
    };
    // A range that cannot be understood or is not supported is ignored and gives the whole file
    // with 200, while a well-formed one that selects no byte gives 416. The last byte 99999999999
    // does not fit in 32 bits, so the server must also read numbers far beyond the file's size.
    const Case cases[] = {
        {"bytes=0-0", 206, 0, 0},                                     // the first byte
        {"bytes=1000-200999", 206, 1000, 200999},                     // the middle
        {"bytes=-1", 206, n - 1, n - 1},                              // the last byte
        {"bytes=" + std::to_string(n - 1) + "-", 206, n - 1, n - 1},  // the last byte, open
        {"bytes=100-99999999999", 206, 100, n - 1},                   // a last byte past the end is cut
        {"bytes=5-2", 200, 0, n - 1},                                 // malformed: ignored
        {"bytes=0-1,5-6", 200, 0, n - 1},                             // several: the whole
        {"items=0-1", 200, 0, n - 1},                                 // another unit
        {"bytes=" + size + "-", 416, 0, 0},                           // past the end
        {"bytes=-0", 416, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const auto res = get(target, {{"Range", c.range}});
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, c.status) << res->body.substr(0, 300);
        if (c.status == 416) {
            // A refused range still tells the size, so that a client can ask again with a range
            // that fits.
            EXPECT_EQ(res->get_header_value("Content-Range"), "bytes */" + size);
            EXPECT_NE(res->body.find("past the end"), std::string::npos) << res->body;
            continue;
        }
        // Both ends are inclusive, hence the + 1: bytes 1000 to 200999 are 200000 bytes.
        EXPECT_TRUE(res->body == u.content.substr(c.first, c.last - c.first + 1)) << "the bytes differ";
        if (c.status == 206) {
            EXPECT_EQ(res->get_header_value("Content-Range"),
                      "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/" + size);
        }
    }
    // A resume of another file than the one begun gets the whole new one.
    const auto changed = get(target, {{"Range", "bytes=10-"}, {"If-Range", "\"0000\""}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body.size(), n);
    // With the tag of the stored file the range is honoured, so a client may append what it gets
    // to the part it already has.
    const auto resumed = get(target, {{"Range", "bytes=10-"}, {"If-Range", "\"" + sha256Hex(u.content) + "\""}});
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->status, 206);

    // HEAD announces the length of the body that GET would send but sends none.
    const auto head = client().Head(target, {{"Origin", kOrigin}});
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), size);
    EXPECT_TRUE(head->body.empty());

    // The target ends in the file parameter, so the suffix extends the file name. The checksum
    // file is served like a package, with a tag made from its own text and not from the package.
    const auto checksum = get(target + ".checksum");
    ASSERT_TRUE(checksum);
    ASSERT_EQ(checksum->status, 200) << checksum->body;
    EXPECT_EQ(checksum->body, u.checksumText());
    EXPECT_EQ(checksum->get_header_value("ETag"), "\"" + sha256Hex(u.checksumText()) + "\"");
    // A SHA-256 digest is 32 bytes, or 64 hex digits, so bytes 0 to 63 of the checksum file are
    // exactly the digest, without the name after it.
    const auto digestOnly = get(target + ".checksum", {{"Range", "bytes=0-63"}});
    ASSERT_TRUE(digestOnly);
    EXPECT_EQ(digestOnly->status, 206);
    EXPECT_EQ(digestOnly->body, sha256Hex(u.content));
}

// A complete request for something that is not stored gives 404. A request with a part missing, an
// unusable file name or an unknown parameter gives 400. The name a%2Fb counts as unusable because
// it decodes to a path with a slash.
TEST_F(RecordAccessTest, DownloadsOfWhatIsNotThereAreRefused) {
    stored(record("1.0"));
    const std::string version = "/packages/download?os=linux&distro=debian&release=12&package=tool";
    const std::pair<std::string, int> cases[] = {
        {version + "&version=1.0&file=other.deb", 404},
        {version + "&version=2.0&file=tool.deb", 404},
        {version + "&version=1.0", 400},
        {version + "&file=tool.deb", 400},
        {"/packages/download?os=linux&package=tool&version=1.0&file=tool.deb", 400},  // no distro, release
        {version + "&version=1.0&file=..", 400},
        {version + "&version=1.0&file=a%2Fb", 400},
        {version + "&version=1.0&file=tool.deb&extra=1", 400},
    };
    for (const auto& [target, status] : cases) {
        const auto res = get(target);
        ASSERT_TRUE(res) << target;
        EXPECT_EQ(res->status, status) << target << ": " << res->body;
        // Each refusal must be JSON with a text under `error`; a body that does not parse or lacks
        // it throws and fails here.
        EXPECT_NO_THROW((void)json::parse(res->body)["error"].get<std::string>()) << res->body;
    }
    const auto windows = record("1.0", "tool.msi");
    Upload w = windows;
    w.os = "windows";
    stored(w);
    // A windows download names neither distro nor release, although the linux request without them
    // was refused above.
    const auto res = get("/packages/download?os=windows&package=tool&version=1.0&file=tool.msi");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->body, w.content);
}

TEST_F(RecordAccessTest, DeleteRemovesOneRecordAndItsFilesOnly) {
    stored(record("1.0"));
    stored(record("1.0", "tool-dbg.deb"));
    stored(record("2.0"));
    const std::string identity = "os=linux&distro=debian&release=12&package=tool&version=1.0";
    // The record must survive this refusal; the delete below shows that it did, as it would
    // otherwise answer 404.
    const auto foreign = remove(identity + "&filename=tool.deb", "https://evil.example");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403) << "a foreign page may not delete";

    const auto deleted = remove(identity + "&filename=tool.deb");
    ASSERT_TRUE(deleted);
    ASSERT_EQ(deleted->status, 200) << deleted->body;
    EXPECT_EQ(json::parse(deleted->body)["deleted"]["stored_path"], "linux/debian/12/tool/1.0/tool.deb");
    EXPECT_EQ(deleted->get_header_value("Access-Control-Allow-Origin"), kOrigin);

    std::set<std::string> left;
    const json listed = getJson("/packages?os=linux&distro=debian&release=12&package=tool");
    for (const json& r : listed["packages"]) left.insert(identityOf(r));
    // The neighbours stay: another file of the same version, whose folder must not go with the
    // deleted file, and the same file name in another version.
    EXPECT_EQ(left,
              (std::set<std::string>{"linux/debian/12/tool/1.0/tool-dbg.deb", "linux/debian/12/tool/2.0/tool.deb"}));
    const auto again = remove(identity + "&filename=tool.deb");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 404) << again->body;
    EXPECT_EQ(get("/packages/download?" + identity + "&file=tool.deb")->status, 404);
    // Its files are gone, not only its record: a sync finds nothing to index.
    const auto report = sync();
    ASSERT_TRUE(report);
    EXPECT_EQ(json::parse(report->body)["inserted_packages"], 0) << report->body;
    // The same record may come again.
    stored(record("1.0"));

    // A browser sends this preflight before a DELETE from another origin and goes on only if the
    // answer lists the method.
    const auto preflight =
        client().Options("/packages", {{"Origin", kOrigin}, {"Access-Control-Request-Method", "DELETE"}});
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 204);
    EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Methods").find("DELETE"), std::string::npos);
    // The path exists but does not take POST, so the answer is 405 and names the methods it does
    // take.
    const auto wrong = client().Post("/packages", {{"Origin", kOrigin}}, "", "text/plain");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 405);
    EXPECT_EQ(wrong->get_header_value("Allow"), "GET, DELETE, OPTIONS");
    // Nothing at all, a linux record without distro and release, and one without a version. An
    // incomplete identity is refused rather than taken as a filter that could match several
    // records.
    for (const std::string bad : {"", "os=linux&package=tool&version=1.0&filename=tool.deb",
                                  "os=linux&distro=debian&release=12&package=tool&filename=tool.deb"}) {
        EXPECT_EQ(remove(bad)->status, 400) << bad;
    }
}

// What only folders show: files changed or gone by hand.
using RecordAccessOnFoldersTest = RecordAccessTest;

// The alias gives this test a suite name of its own, by which a run can pick it or leave it out.
// It changes files under root() directly, so it needs a server that stores in folders.
TEST_F(RecordAccessOnFoldersTest, FilesGoneByHandAreNamedOnDownloadAndTheirRecordCanBeDeleted) {
    stored(record("1.0"));
    stored(record("2.0"));
    // Two kinds of damage: for 1.0 only the package file goes and its checksum file stays, for 2.0
    // the whole version folder goes. Deleting the record must work in both cases.
    std::filesystem::remove(root() / "linux/debian/12/tool/1.0/tool.deb");
    std::filesystem::remove_all(root() / "linux/debian/12/tool/2.0");
    const std::string identity = "os=linux&distro=debian&release=12&package=tool&version=";
    const auto missing = get("/packages/download?" + identity + "1.0&file=tool.deb");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_NE(missing->body.find("linux/debian/12/tool/1.0/tool.deb is missing"), std::string::npos) << missing->body;
    for (const std::string version : {"1.0", "2.0"}) {
        const auto deleted = remove(identity + version + "&filename=tool.deb");
        ASSERT_TRUE(deleted);
        EXPECT_EQ(deleted->status, 200) << version << ": " << deleted->body;
    }
    EXPECT_TRUE(getJson("/packages?os=&package=tool")["packages"].empty());
    // The checksum file that was left behind goes with its record.
    EXPECT_FALSE(std::filesystem::exists(root() / "linux/debian/12/tool/1.0/tool.deb.checksum"));
    // Deleting leaves nothing in this work folder. The folder itself has to exist, since is_empty
    // throws for a path that is not there.
    EXPECT_TRUE(std::filesystem::is_empty(root() / ".stowbench/placing"));
}

}  // namespace
}  // namespace stowbench::test
