// The real stowbench-server over real HTTP on a free loopback port, with a
// temporary repository folder.
#include "engines.hpp"
#include "raw_connection.hpp"
#include "server_process.hpp"
#include "temporary_folder.hpp"
#include "upload_form.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::string_literals;

// Every path below `dir`, to show that a refused request wrote nothing.
std::set<std::string> tree(const fs::path& dir) {
    // Paths are kept relative to `dir` with forward slashes, and a set puts them in a fixed order,
    // so two snapshots can be compared with == whatever order the directory iterator returned.
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string path = entry.path().lexically_relative(dir).generic_string();
        // The index's own journal files come and go with SQLite's work.
        if (path.find("index.sqlite3-") == std::string::npos) paths.insert(path);
    }
    return paths;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a comparison with real content fails instead of throwing.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// googletest builds a new fixture object for each test, so each starts with its own folder and its
// own server process. Tests that need other server options, or a restart over the same data, call
// start() again in the middle.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once and keeps the test body from running. `server` is
        // still null then, which is harmless only because no body gets to use it.
        if (sharedEnginesMissing()) GTEST_SKIP() << "no engines: run through scripts/test.sh";
        start();
    }

    void start(const std::vector<std::string>& args = {}) {
        // The old process object must be gone before the new one is built on the same folder. A
        // plain assignment would construct the new server first and have two of them on one
        // repository for a moment. The port may change with a restart, so read server->port()
        // again afterwards.
        server.reset();
        server = std::make_unique<ServerProcess>(root(), args);
    }

    fs::path root() const { return temp.path() / "repo"; }

    httplib::Client client() const {
        // Each call makes a new client with its own connection. That lets several threads upload
        // at once without sharing one, and a restarted server is reached at its new port.
        httplib::Client c("127.0.0.1", server->port());
        c.set_read_timeout(60);
        c.set_url_encode(false);  // send targets exactly as the client page writes them
        return c;
    }

    // The Result is false when no HTTP answer came back at all, which is different from an error
    // status. Check it before reading the status or the body.
    httplib::Result upload(const Upload& u, const std::string& origin = kOrigin) const {
        return postUploadBody(multipartBody(u), origin);
    }

    httplib::Result postUploadBody(const std::string& body, const std::string& origin = kOrigin,
                                   const std::string& type = "multipart/form-data; boundary=" + kBoundary) const {
        httplib::Headers headers;
        // An empty origin means that no Origin header is sent, not one with an empty value.
        if (!origin.empty()) headers.emplace("Origin", origin);
        return client().Post("/packages/upload", headers, body, type);
    }

    httplib::Result get(const std::string& target, const std::string& origin = kOrigin) const {
        httplib::Headers headers;
        if (!origin.empty()) headers.emplace("Origin", origin);
        return client().Get(target, headers);
    }

    // Expectations are used here because ASSERT macros cannot be used in a function that returns a
    // value. With no answer the failure is recorded and a null value comes back. With a wrong
    // status the body is still parsed, and a body that is not JSON throws, which also fails the
    // test.
    json getJson(const std::string& target) const {
        const auto res = get(target);
        EXPECT_TRUE(res) << target;
        if (!res) return {};
        EXPECT_EQ(res->status, 200) << target << ": " << res->body;
        return json::parse(res->body);
    }

    // Counts the records of the package "tool" only, over every os. A record stored under another
    // package name does not show here, so tests that vary the name need a further check, such as
    // comparing tree() snapshots.
    int countRecords() { return static_cast<int>(getJson("/packages?os=&package=tool")["packages"].size()); }

    // Declared before `server` because members are destroyed in reverse order: the server goes
    // first, and the folder it works in only after it.
    TemporaryFolder temp;
    std::unique_ptr<ServerProcess> server;
};

// Walks through one repository's life in order: upload, listing, filters, then changes made behind
// the server's back and a sync. The later counts build on the earlier uploads, so a package added
// near the top changes the numbers further down.
TEST_F(HttpTest, UploadListFiltersAndSyncRoundTrip) {
    Upload deb;
    deb.filename = "tööl 1.0 (amd64).deb";  // blanks, brackets and non-ASCII letters
    auto res = upload(deb);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 201) << res->body;
    const json created = json::parse(res->body);
    // The path is built as os/distro/release/package/version/filename. The Windows package further
    // down has no distro or release part: windows/tool/1.0/tool.msi.
    EXPECT_EQ(created["stored_path"], "linux/debian/12/tool/1.0/tööl 1.0 (amd64).deb");
    EXPECT_EQ(created["checksum_filename"], "tööl 1.0 (amd64).deb.checksum");
    EXPECT_EQ(created["sha256"], sha256Hex(deb.content));

    // The stored folder verifies with the standard tool.
    const fs::path folder = root() / "linux/debian/12/tool/1.0";
    EXPECT_EQ(readFile(folder / deb.filename), deb.content);
    // sha256sum looks up the names inside a checksum file from the current folder, hence the cd.
    // The glob keeps the blanks, brackets and non-ASCII letters of the file name out of the shell
    // command.
    const std::string check = "cd '" + folder.string() + "' && sha256sum --quiet -c ./*.checksum >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);

    // Versions 1.10 and 1.9 tell a numeric order from a text order. Sorted as text, newest first,
    // the list would read 1.9, 1.10, 1.0, while the test expects 1.10, 1.9, 1.0. The upload order
    // 1.0, 1.10, 1.9 does not give that result either, forwards or backwards.
    Upload newer = deb;
    newer.version = "1.10";
    Upload older = deb;
    older.version = "1.9";
    Upload win;
    win.os = "windows";
    win.filename = "tool.msi";
    for (const Upload& u : {newer, older, win}) ASSERT_EQ(upload(u)->status, 201);

    const json linuxList = getJson("/packages?os=linux&package=tool&distro=debian&release=12");
    // This has to be an ASSERT on the count, since a wrong number of records would make the
    // comparison of versions below hard to read.
    ASSERT_EQ(linuxList["packages"].size(), 3u);
    std::vector<std::string> versions;
    for (const json& record : linuxList["packages"]) {
        versions.push_back(record["version"]);
        for (const char* member : {"version", "filename", "checksum_filename", "stored_path"}) {
            EXPECT_TRUE(record[member].is_string()) << member;
        }
    }
    EXPECT_EQ(versions, (std::vector<std::string>{"1.10", "1.9", "1.0"}));
    const json windowsList = getJson("/packages?os=windows&package=tool");
    // An ASSERT, because the next line reads element 0, which must exist in a const JSON array.
    ASSERT_EQ(windowsList["packages"].size(), 1u);
    EXPECT_EQ(windowsList["packages"][0]["stored_path"], "windows/tool/1.0/tool.msi");
    // Three Debian packages and one Windows package make four.
    EXPECT_EQ(getJson("/packages?os=&package=tool")["packages"].size(), 4u) << "no os chosen: every os";

    // Each option appears once however many records share it: three Debian packages give a single
    // "debian", and "tool" on two systems gives a single "tool".
    EXPECT_EQ(getJson("/packages/filters?"),
              json::parse(R"({"os_options":["linux","windows"],"distro_options":["debian"],
                            "release_options":["12"],"package_options":["tool"]})"));
    // The Windows package has no distro or release in its path, yet a query that carries both
    // still finds it. Leftover choices for Linux must not hide Windows packages.
    EXPECT_EQ(getJson("/packages/filters?os=windows&distro=debian&release=12")["package_options"],
              json::parse(R"(["tool"])"));

    // A package copied in by hand is found by a sync; a deleted one is dropped.
    const fs::path manual = root() / "windows/extra/2.0";
    fs::create_directories(manual);
    // The streams are temporaries, so both files are flushed and closed at the end of their
    // statements, before the sync reads them. The checksum line has the sha256sum form: digest,
    // two blanks, file name.
    std::ofstream(manual / "extra.zip") << "zip";
    std::ofstream(manual / "extra.zip.checksum") << sha256Hex("zip") + "  extra.zip\n";
    // Only the package file is removed. Its checksum file and its index record stay behind, and
    // the sync has to drop the record all the same.
    fs::remove(root() / "windows/tool/1.0/tool.msi");
    httplib::Headers origin{{"Origin", kOrigin}};
    auto sync = client().Post("/packages/sync", origin, "", "");
    ASSERT_TRUE(sync);
    ASSERT_EQ(sync->status, 200) << sync->body;
    const json report = json::parse(sync->body);
    // Four packages are on disk now: the three Debian ones and extra.zip. Only extra.zip is new to
    // the index, and the removed tool.msi is reported by its stored path.
    EXPECT_EQ(report["scanned_packages"], 4);
    EXPECT_EQ(report["inserted_packages"], 1);
    EXPECT_EQ(report["removed_missing_records"], json::parse(R"(["windows/tool/1.0/tool.msi"])"));
    EXPECT_EQ(getJson("/packages?os=windows&package=extra")["packages"].size(), 1u);
    EXPECT_EQ(getJson("/packages?os=windows&package=tool")["packages"].size(), 0u);
}

TEST_F(HttpTest, HostileNamesInEveryFieldAreRefusedAndNothingIsWritten) {
    // The value with a NUL needs the s suffix, since a plain C string would end at the NUL and
    // send just "a". The control character is split into two literals because "\x01b" would be
    // read as one longer hex escape. The 256-letter name is one past the 255 bytes that common
    // file systems allow.
    const std::vector<std::pair<std::string, const char*>> hostile = {
        {"..", "parent folder"},
        {".", "the folder itself"},
        {"a/b", "separator"},
        {"a\\b", "Windows separator"},
        {"/etc/passwd", "absolute path"},
        {"../../../escape", "climbing out"},
        {"a\0b"s, "NUL"},
        {"a\nb", "line feed"},
        {"a\x01"
         "b",
         "control character"},
        {std::string(256, 'n'), "over-long"},
        {"\xff\xfe", "invalid UTF-8"},
        {"\xc0\xaf", "overlong '/'"},
        {"", "empty"},
    };
    // The snapshot covers the whole temporary folder and not just the repository inside it, so a
    // name that climbed out of "repo" and wrote beside it would show up too.
    const std::set<std::string> before = tree(temp.path());
    for (const char* field : {"package", "version", "distro", "release", "filename"}) {
        // Five fields times thirteen values make 65 uploads. Each spoils one field and leaves the
        // others at their defaults, so a refusal can be traced to that field.
        for (const auto& [value, why] : hostile) {
            Upload u;
            if (std::string_view(field) == "package") u.package = value;
            if (std::string_view(field) == "version") u.version = value;
            if (std::string_view(field) == "distro") u.distro = value;
            if (std::string_view(field) == "release") u.release = value;
            if (std::string_view(field) == "filename") u.filename = value;
            const auto res = upload(u);
            ASSERT_TRUE(res) << field << ": " << why;
            EXPECT_EQ(res->status, 400) << field << ": " << why << ": " << res->body;
            const json body = json::parse(res->body);
            EXPECT_NE(body["error"].get<std::string>().find(field), std::string::npos)
                << field << ": " << why << ": the error names the field: " << body["error"];
        }
    }
    // The os is matched exactly: "Linux" with a capital is refused just like a made-up name or a
    // path.
    for (const char* os : {"../linux", "Linux", "mac"}) {
        Upload u;
        u.os = os;
        EXPECT_EQ(upload(u)->status, 400) << os;
    }
    // The count alone would miss a record stored under a hostile package name, and the tree alone
    // would miss a record without a file, so both are checked.
    EXPECT_EQ(tree(temp.path()), before);
    EXPECT_EQ(countRecords(), 0);
}

TEST_F(HttpTest, ChecksumFaultsAreRefused) {
    // This digest is joined with a wrong file name and with a doubled line. The errors expected
    // there are about the name and the number of lines, not about a mismatch.
    const std::string digest = sha256Hex("package bytes\n");
    struct Case {
        std::optional<std::string> checksum;
        std::optional<std::string> checksumFilename;
        const char* errorPart;
    };
    const Case cases[] = {
        {sha256Hex("other bytes") + "  tool.deb\n", std::nullopt, "checksum mismatch"},
        {digest + "  other.deb\n", std::nullopt, "names \"other.deb\""},
        {digest + "  tool.deb\n" + digest + "  tool.deb\n", std::nullopt, "one line"},
        {"not a checksum\n", std::nullopt, "too short"},
        {std::nullopt, "tool.deb.sha256", "checksum_filename must be"},
    };
    for (const Case& c : cases) {
        Upload u;
        u.checksum = c.checksum;
        u.checksumFilename = c.checksumFilename;
        const auto res = upload(u);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << c.errorPart;
        EXPECT_NE(json::parse(res->body)["error"].get<std::string>().find(c.errorPart), std::string::npos) << res->body;
    }
    EXPECT_EQ(countRecords(), 0);
    // Not even the target's top folder may exist, so the refusal has to come before any folder is
    // made for the package.
    EXPECT_FALSE(fs::exists(root() / "linux"));
}

// Most faults are in the body and give 400. A wrong Content-Type gives 415, and those two cases
// send a good body, so the header alone is the reason.
TEST_F(HttpTest, MalformedUploadsAreRefusedWithAClearReason) {
    Upload missing;
    missing.omit = {"file", "filename"};
    Upload noDistro;
    // Only the release is left out, but the expected message names distro and release together, as
    // Linux needs both.
    noDistro.omit = {"release"};
    Upload twice;
    twice.extra = {{"os", "linux"}};
    Upload unexpected;
    unexpected.extra = {{"comment", "hi"}};
    const std::string valid = multipartBody(Upload{});
    struct Case {
        std::string body;
        std::string type;
        int status;
        const char* errorPart;
    };
    const std::string type = "multipart/form-data; boundary=" + kBoundary;
    const Case cases[] = {
        {multipartBody(missing), type, 400, "missing required fields: file, filename"},
        {multipartBody(noDistro), type, 400, "distro and release are required for linux"},
        {multipartBody(twice), type, 400, "more than once"},
        {multipartBody(unexpected), type, 400, "unexpected part \"comment\""},
        {valid.substr(0, valid.size() - 30), type, 400, "ends before its closing boundary"},
        {"garbage", type, 400, "malformed multipart"},
        {valid, "application/json", 415, "multipart/form-data"},
        {valid, "multipart/form-data", 415, "boundary"},
        {"", type, 400, "no parts"},
    };
    for (const Case& c : cases) {
        const auto res = postUploadBody(c.body, kOrigin, c.type);
        ASSERT_TRUE(res) << c.errorPart;
        EXPECT_EQ(res->status, c.status) << c.errorPart << ": " << res->body;
        EXPECT_NE(json::parse(res->body)["error"].get<std::string>().find(c.errorPart), std::string::npos) << res->body;
        // A browser hides an answer without this header from the page, so the user would never see
        // the reason. Early refusals need it as much as successes do.
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), kOrigin) << c.errorPart;
    }
    EXPECT_EQ(countRecords(), 0);
    // fs::is_empty throws when the folder is missing, so this also requires that the incoming
    // folder exists.
    EXPECT_TRUE(fs::is_empty(root() / ".stowbench/incoming"));
}

TEST_F(HttpTest, SameRecordTwiceIsAConflictEvenWhenRacing) {
    ASSERT_EQ(upload(Upload{})->status, 201);
    Upload changed;
    // Same name and version as the first upload but other bytes, so an overwrite would show in the
    // stored file.
    changed.content = "different bytes\n";
    const auto again = upload(changed);
    EXPECT_EQ(again->status, 409) << again->body;
    EXPECT_EQ(readFile(root() / "linux/debian/12/tool/1.0/tool.deb"), Upload{}.content) << "the stored file stays";

    Upload racing;
    // A fresh version, so that the earlier upload cannot cause any of the conflicts: one of the
    // six threads must win, and the other five must lose to it.
    racing.version = "2.0";
    std::atomic<int> created = 0;
    std::atomic<int> conflicts = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            const auto res = upload(racing);
            // A thread without an answer, or with some other status, adds to neither counter. One
            // created and five conflicts therefore prove that all six were answered as expected.
            if (res && res->status == 201) ++created;
            if (res && res->status == 409) ++conflicts;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(conflicts, 5);
    // Versions 1.0 and 2.0, one record each. The losers of the race must leave neither a second
    // record nor a staged file.
    EXPECT_EQ(countRecords(), 2);
    EXPECT_TRUE(fs::is_empty(root() / ".stowbench/incoming"));
}

TEST_F(HttpTest, OversizedBodiesGet413WhateverTheFraming) {
    // Restarts with a limit of 4096 bytes. The 8000 bytes of content exceed it even without the
    // form around them.
    start({"--max-upload-bytes", "4096"});
    Upload big;
    big.content = std::string(8000, 'x');
    const std::string body = multipartBody(big);

    const auto res = upload(big);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413) << res->body;
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), kOrigin);

    // Chunked coding announces no length; the limit is counted as bytes arrive.
    RawConnection raw(server->port());
    // npos takes the place of the length, because a chunked request has none to give.
    raw.send(uploadHead(server->port(), std::string::npos, "Transfer-Encoding: chunked\r\n"));
    for (std::size_t at = 0; at < body.size(); at += 1000) {
        // substr cuts the last piece short by itself. The size line is in hexadecimal, as chunked
        // coding requires: a full piece of 1000 bytes is announced as "3e8".
        const std::string chunk = body.substr(at, 1000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        raw.send(size + chunk + "\r\n");
    }
    // A chunk of size zero ends the body.
    raw.send("0\r\n\r\n");
    const std::string answer = raw.receiveAll();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
    EXPECT_NE(answer.find("Access-Control-Allow-Origin: " + kOrigin), std::string::npos) << answer;

    // A client that asks before sending is refused before it sends.
    RawConnection asking(server->port());
    // Only the head is sent. The announced length alone has to bring the 413, in place of the "100
    // Continue" the client waits for.
    asking.send(uploadHead(server->port(), body.size(), "Expect: 100-continue\r\n"));
    const std::string refusal = asking.receiveAll();
    EXPECT_TRUE(refusal.starts_with("HTTP/1.1 413")) << refusal;

    EXPECT_EQ(countRecords(), 0);
    EXPECT_FALSE(fs::exists(root() / "linux"));
    EXPECT_TRUE(fs::is_empty(root() / ".stowbench/incoming"));
}

TEST_F(HttpTest, TheDefaultLimitTakesAnEightGibPackageWithTheFormAroundIt) {
    // The form's other parts (names, metadata, the checksum line) come to a
    // few KiB at most; 64 KiB leaves room to spare.
    const std::uint64_t body = (8ULL << 30) + (64 << 10);
    // The length is only announced and no body follows, so the test covers 8590000128 bytes
    // without sending them.
    RawConnection asking(server->port());
    asking.send(uploadHead(server->port(), body, "Expect: 100-continue\r\n"));
    // Reads just up to the end of the interim answer. After "100 Continue" the server waits for
    // the body, so waiting for it to close the connection would take far longer.
    const std::string answer = asking.receiveUntil("\r\n\r\n", std::chrono::seconds(10));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 100 Continue")) << answer;
}

TEST_F(HttpTest, TruncatedBodyIsRefusedAndLeavesNothing) {
    const std::string body = multipartBody(Upload{});
    RawConnection raw(server->port());
    // The body sent is a complete form with its closing boundary. The only sign that something is
    // missing is the announced length, 5000 bytes more than what arrives.
    raw.send(uploadHead(server->port(), body.size() + 5000));
    raw.send(body);
    raw.endSending();  // the client gives up before the announced length
    // The library sends nothing to a peer that has stopped sending; what
    // matters is that nothing counts as stored.
    const std::string answer = raw.receiveAll();
    // An empty answer passes as well; only a success status would be wrong.
    EXPECT_FALSE(answer.starts_with("HTTP/1.1 2")) << answer;
    EXPECT_EQ(countRecords(), 0);
    EXPECT_FALSE(fs::exists(root() / "linux"));
    EXPECT_TRUE(fs::is_empty(root() / ".stowbench/incoming"));
}

TEST_F(HttpTest, CorsHeaderOnEveryAnswerForTheAllowedOriginOnly) {
    ASSERT_EQ(upload(Upload{})->status, 201);
    struct Case {
        std::string method;
        std::string target;
        int status;
    };
    // The status is the one for the allowed origin; the loop works out the foreign one from it.
    // The table covers errors as well as successes, because each must carry the header.
    const Case cases[] = {
        {"GET", "/packages/filters?", 200},
        {"GET", "/packages?os=linux&package=tool&distro=debian&release=12", 200},
        {"GET", "/packages?os=mac&package=tool", 400},
        {"GET", "/nowhere", 404},
        {"GET", "/packages/upload", 405},
        {"DELETE", "/packages/filters", 405},  // DELETE /packages removes a record
        {"POST", "/packages/filters", 405},
        {"POST", "/packages/sync", 200},
    };
    // The s suffix gives both list elements the type std::string, which the loop over a braced
    // list needs.
    for (const std::string& origin : {kOrigin, "http://evil.example"s}) {
        const bool allowed = origin == kOrigin;
        for (const Case& c : cases) {
            httplib::Request req;
            req.method = c.method;
            req.path = c.target;
            req.headers.emplace("Origin", origin);
            if (c.method == "POST") req.body = "";
            const auto res = client().send(req);
            ASSERT_TRUE(res) << c.method << ' ' << c.target;
            // Changes from a foreign page are refused outright.
            const int expected = !allowed && c.method == "POST" && c.status == 200 ? 403 : c.status;
            // For the foreign origin only POST /packages/sync turns from 200 into 403. POST
            // /packages/filters stays 405, and reads keep their status but lack the header, so a
            // browser does not hand them to the page.
            EXPECT_EQ(res->status, expected) << origin << ' ' << c.method << ' ' << c.target << ": " << res->body;
            // get_header_value gives an empty string for an absent header, so "" here means that
            // no permission was sent.
            EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), allowed ? origin : "")
                << origin << ' ' << c.method << ' ' << c.target;
            EXPECT_TRUE(json::accept(res->body)) << "every answer is JSON: " << res->body;
        }
    }
    Upload foreign;
    // A version of its own, so that a stored foreign upload would raise the count instead of
    // ending as a conflict with the first one.
    foreign.version = "6.6.6";
    EXPECT_EQ(upload(foreign, "http://evil.example")->status, 403);
    EXPECT_EQ(countRecords(), 1) << "the foreign upload stored nothing";

    // The question a browser asks before some cross-origin requests. It has to succeed without a
    // body and name the allowed method.
    httplib::Request preflight;
    preflight.method = "OPTIONS";
    preflight.path = "/packages/upload";
    preflight.headers = {{"Origin", kOrigin}, {"Access-Control-Request-Method", "POST"}};
    const auto answer = client().send(preflight);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 204);
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), kOrigin);
    EXPECT_NE(answer->get_header_value("Access-Control-Allow-Methods").find("POST"), std::string::npos);
}

TEST_F(HttpTest, WildcardOriginAllowsEveryPage) {
    start({"--allow-origin", "*"});
    const auto res = get("/packages/filters?", "http://anywhere.example");
    ASSERT_TRUE(res);
    // The answer carries the star itself, not an echo of the origin that asked.
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(upload(Upload{}, "http://anywhere.example")->status, 201);
}

TEST_F(HttpTest, BadQueriesAreRefused) {
    struct Case {
        const char* target;
        const char* errorPart;
    };
    // The escaped values show that the checks run after decoding: "a%2Fb" is refused for the '/'
    // it turns into, and %00 and %FF likewise. The client's own encoding is switched off, so these
    // targets go out as written.
    const Case cases[] = {
        {"/packages?os=linux", "package is required"},
        {"/packages?os=mac&package=tool", "os must be"},
        {"/packages?package=a&package=b", "more than once"},
        {"/packages?package=..", "package must not"},
        {"/packages?package=a%2Fb", "package must not contain '/'"},
        {"/packages?package=a%00b", "NUL"},
        {"/packages/filters?os=linux&distro=%FF", "UTF-8"},
        {"/packages/filters?package=tool", "unknown query parameter"},
    };
    for (const Case& c : cases) {
        const auto res = get(c.target);
        ASSERT_TRUE(res) << c.target;
        EXPECT_EQ(res->status, 400) << c.target;
        EXPECT_NE(res->body.find(c.errorPart), std::string::npos) << c.target << ": " << res->body;
    }
    // Form encoding as the client writes it: '+' is a blank.
    Upload spaced;
    // The '&' has to travel as %26, or it would end the package value and start another parameter
    // named "co".
    spaced.package = "my tool&co";
    ASSERT_EQ(upload(spaced)->status, 201);
    EXPECT_EQ(getJson("/packages?os=linux&package=my+tool%26co&distro=debian&release=12")["packages"].size(), 1u);
}

TEST_F(HttpTest, KillDuringALargeUploadLeavesNoTrace) {
    ASSERT_EQ(upload(Upload{})->status, 201);
    Upload big;
    big.version = "2.0";
    // 64 MiB are announced but only the first 24 MiB are sent, so the server is still waiting for
    // the rest when it is killed and cannot have finished the upload.
    big.content = std::string(64 << 20, 'z');
    const std::string body = multipartBody(big);
    RawConnection raw(server->port());
    raw.send(uploadHead(server->port(), body.size()));
    raw.send(std::string_view(body).substr(0, 24 << 20));
    // Wait until the server is writing the package file, then kill it.
    const fs::path incoming = root() / ".stowbench/incoming";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    // Polls until a .part file has bytes in it. A fixed sleep could kill the server before it
    // wrote anything, and the test would then prove nothing about leftovers.
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : fs::directory_iterator(incoming)) {
            std::error_code error;
            if (entry.path().extension() == ".part" && fs::file_size(entry.path(), error) > 0) writing = true;
        }
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(writing) << "the upload never reached the disk";
    server->killHard();

    // The same folder again, so this start has to clean up what the killed process left behind.
    start();
    EXPECT_TRUE(fs::is_empty(incoming)) << "leftovers are removed at start";
    EXPECT_FALSE(fs::exists(root() / "linux/debian/12/tool/2.0"));
    EXPECT_EQ(countRecords(), 1);
    sqlite3* db = nullptr;
    // Opened read-only beside the running server, so that the check cannot change the index it is
    // judging.
    ASSERT_EQ(sqlite3_open_v2((root() / ".stowbench/index.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    std::string integrity;
    // The callback has no captures, as a C function pointer requires, so the string is passed
    // through the void pointer. A sound database gives one row, "ok". Rows that report problems
    // are appended, and the text then differs.
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[0];
            return 0;
        },
        &integrity, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(integrity, "ok");
    EXPECT_EQ(upload(big)->status, 201) << "the interrupted upload can be made again";
}

// The steady clock does not jump when the system time is set, so these differences are never
// negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Slow clients must cost the others nothing: 200 connections send a request
// head one byte a second while a list and an upload are made. The figures
// are printed; what is asserted is that the normal requests are answered
// and that every slow connection is dropped, both within generous bounds.
TEST_F(HttpTest, SlowHeadsDelayNoOneAndAreDropped) {
    constexpr int kSlow = 200;
    std::vector<std::unique_ptr<RawConnection>> slow;
    // The head has no blank line at its end and over a thousand bytes of filler. At one byte a
    // second it would take more than a quarter of an hour, so within the test it never becomes a
    // complete request.
    const std::string head = "GET /packages/filters? HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                             "\r\nX-Slow: " + std::string(1000, 'a');
    const auto opened = std::chrono::steady_clock::now();
    for (int i = 0; i < kSlow; ++i) slow.push_back(std::make_unique<RawConnection>(server->port()));
    // -1 means that the connection was not seen closed. Only the trickle thread writes these
    // values, and they are read after it has been joined, so no lock is needed.
    std::vector<double> droppedAfter(kSlow, -1);
    std::atomic<bool> done = false;
    std::thread trickle([&] {
        // The loop ends when every connection has been dropped, or after 60 seconds if the server
        // keeps some open. That bounds the test even when it fails.
        for (std::size_t at = 0; !done && at < head.size() && secondsSince(opened) < 60; ++at) {
            int open = 0;
            for (int i = 0; i < kSlow; ++i) {
                if (droppedAfter[i] >= 0) continue;
                // Checked before each byte, about once a second, so a recorded time may lie a
                // second or so after the real close.
                if (slow[i]->closedByServer()) {
                    droppedAfter[i] = secondsSince(opened);
                    continue;
                }
                slow[i]->send(std::string_view(&head[at], 1));
                ++open;
            }
            if (open == 0) return;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // every slow head has begun

    auto started = std::chrono::steady_clock::now();
    const auto list = get("/packages?os=&package=tool");
    const double listSeconds = secondsSince(started);
    Upload big;
    big.content = std::string(1 << 20, 'u');
    started = std::chrono::steady_clock::now();
    const auto stored = upload(big);
    const double uploadSeconds = secondsSince(started);
    // The join comes before the assertions on purpose. A failed ASSERT returns from the test, and
    // destroying a thread that is still joinable would end the whole test program.
    trickle.join();
    done = true;

    const int dropped =
        static_cast<int>(std::count_if(droppedAfter.begin(), droppedAfter.end(), [](double t) { return t >= 0; }));
    // Stays at -1 when no connection was dropped.
    const double lastDrop = *std::max_element(droppedAfter.begin(), droppedAfter.end());
    std::cout << "slow clients: " << kSlow << " trickling heads; list answered in " << listSeconds
              << " s, 1 MiB upload in " << uploadSeconds << " s; " << dropped << " dropped, the last after " << lastDrop
              << " s\n";
    ASSERT_TRUE(list) << "the list got no answer beside slow clients";
    EXPECT_EQ(list->status, 200);
    ASSERT_TRUE(stored) << "the upload got no answer beside slow clients";
    EXPECT_EQ(stored->status, 201) << stored->body;
    EXPECT_EQ(dropped, kSlow) << "slow heads are dropped once they pass the head deadline";
}

// A page at a name that an attacker made resolve to 127.0.0.1 sends its own
// name in Host; the server answers only to its loopback names and the names
// it is given.
TEST_F(HttpTest, AnswersOnlyToItsOwnHostNames) {
    // Gives the list something to show: "tool.deb" must appear for the right names and must not
    // appear in a refusal.
    ASSERT_EQ(upload(Upload{})->status, 201);
    const std::string port = std::to_string(server->port());
    // Written by hand to control the Host header, and without an Origin. The port is asked for on
    // each call, so the lambda still works after the restart further down.
    const auto listWithHost = [&](const std::string& host) {
        RawConnection raw(server->port());
        raw.send("GET /packages?os=&package=tool HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        return raw.receiveAll();
    };
    // Host names are compared without regard to case, and other 127.x.x.x addresses count as
    // loopback as well.
    for (const std::string& host :
         std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port, "LocalHost:" + port, "127.1.2.3:" + port}) {
        const std::string answer = listWithHost(host);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << host << ": " << answer;
        EXPECT_NE(answer.find("tool.deb"), std::string::npos) << host;
    }
    // The second name would pass a check that only looked at how the host begins. The third has
    // the right address but a wrong port: with 40000 it says 140000. The fourth leaves the port
    // out, which in HTTP means port 80.
    for (const std::string& host : std::vector<std::string>{"evil.example:" + port, "127.0.0.1.evil.example:" + port,
                                                            "127.0.0.1:1" + port, "127.0.0.1", "evil.example"}) {
        const std::string answer = listWithHost(host);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << host << ": " << answer;
        EXPECT_EQ(answer.find("tool.deb"), std::string::npos) << "nothing of the list leaks to " << host;
        EXPECT_NE(answer.find("Host"), std::string::npos) << "the answer says why: " << answer;
    }
    Upload foreign;
    foreign.version = "2.0";
    RawConnection raw(server->port());
    const std::string body = multipartBody(foreign);
    // No Origin is sent, so the check on origins has nothing to object to and the Host alone must
    // stop this upload.
    raw.send("POST /packages/upload HTTP/1.1\r\nHost: evil.example:" + port +
             "\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(raw.receiveAll().starts_with("HTTP/1.1 403"));
    EXPECT_EQ(countRecords(), 1) << "requests without Origin from a loopback name still work";

    // The extra name is given in mixed case and asked for in lower case. It adds to the loopback
    // names and does not replace them, and other names are still refused.
    start({"--allow-host", "Repo.Example"});
    EXPECT_TRUE(listWithHost("repo.example:" + std::to_string(server->port())).starts_with("HTTP/1.1 200"));
    EXPECT_TRUE(listWithHost("127.0.0.1:" + std::to_string(server->port())).starts_with("HTTP/1.1 200"));
    EXPECT_TRUE(listWithHost("other.example:" + std::to_string(server->port())).starts_with("HTTP/1.1 403"));
}

// SIGTERM ends the server within seconds even with an upload whose client
// stopped sending half-way and a sync that reads a FIFO (on folders; an
// object store has no FIFO to read); the upload is not stored.
TEST_F(HttpTest, StopsWithinSecondsWhateverRequestsAreDoing) {
    ASSERT_EQ(upload(Upload{})->status, 201);
    Upload half;
    half.version = "2.0";
    half.content = std::string(4 << 20, 'h');
    const std::string body = multipartBody(half);
    RawConnection uploading(server->port());
    uploading.send(uploadHead(server->port(), body.size()));
    // Half of the body goes out and the connection stays open, so the server cannot tell that no
    // more is coming.
    uploading.send(std::string_view(body).substr(0, body.size() / 2));

    const fs::path folder = root() / "windows/fifo/1.0";
    fs::create_directories(folder);
    std::ofstream(folder / "f.bin") << "x";
    // Opening a FIFO for reading blocks until someone opens it for writing, which nobody does
    // here. The sync gets stuck on what looks like a checksum file.
    ASSERT_EQ(::mkfifo((folder / "f.bin.checksum").c_str(), 0644), 0);
    RawConnection syncing(server->port());
    syncing.send("POST /packages/sync HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                 "\r\nContent-Length: 0\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));  // both are under way

    const auto stopping = std::chrono::steady_clock::now();
    // The wait allows 20 seconds although the stop must take less than 10. A slow stop is then
    // reported with its time, apart from one that never happens.
    ASSERT_TRUE(server->terminate(std::chrono::seconds(20))) << "the server did not stop on SIGTERM";
    const double took = secondsSince(stopping);
    std::cout << "stopped in " << took << " s\n";
    EXPECT_LT(took, 10.0) << "stopping waited for the requests in flight";

    // The FIFO is removed before the restart so that nothing later in the test can block on it.
    fs::remove(folder / "f.bin.checksum");
    start();
    // An object store stages uploads in the bucket, where the listing
    // below shows that the half upload left no record.
    if (sharedEngineServerArgs().empty()) {
        EXPECT_TRUE(fs::is_empty(root() / ".stowbench/incoming"));
    }
    EXPECT_FALSE(fs::exists(root() / "linux/debian/12/tool/2.0"));
    EXPECT_EQ(countRecords(), 1);
}

// Runs only in the engines label's copy of this suite (the server label
// leaves it out): it fails when the servers of that copy end up on folders
// and SQLite, as they would if the engines' setting never reached them.
TEST_F(HttpTest, EnginesGuardServersRunOnTheEngines) {
    // Judged by the line the server prints at start, which shows what it really runs on and not
    // just what it was told.
    EXPECT_TRUE(runsOnSharedEngines(server->startUpLine()))
        << "the engines suite runs its servers on folders and SQLite: " << server->startUpLine();
}

// A plain TEST without the fixture: these runs end by themselves and need neither a repository nor
// a port.
TEST(ServerCommandLine, BadArgumentsExitWithStatus2AndSayWhy) {
    const CliResult bad = runServerCli({"--listen", "nowhere"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("HOST:PORT"), std::string::npos) << bad.err;
    const CliResult unknown = runServerCli({"--frobnicate"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("--frobnicate"), std::string::npos) << unknown.err;
    // Each option is well formed, but the two do not go together, so the combination is a usage
    // error with the same status 2.
    const CliResult conflict = runServerCli({"--rebuild-index", "--index", "postgresql://db"});
    EXPECT_EQ(conflict.exitCode, 2) << conflict.err;
    const CliResult help = runServerCli({"--help"});
    // Help that was asked for is a success and goes to standard output, while complaints about
    // arguments go to standard error.
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--max-upload-bytes"), std::string::npos) << help.out;
    const test::CliResult version = test::runServerCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version macro is joined into the literal at compile time, so the test and the server
    // must be built with the same value.
    EXPECT_EQ(version.out, "stowbench-server " STOWBENCH_VERSION "\n");
}

}  // namespace
}  // namespace stowbench::test
