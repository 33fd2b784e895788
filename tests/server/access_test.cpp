// Tokens over real HTTP: which requests a server started with --tokens
// answers, refuses (401, 403, 429) or lets through with --public-read;
// changes to the token file without a restart; the refusal to listen on a
// network address without tokens; and that no secret or digest of one ever
// reaches the server's log.
#include "server_fixture.hpp"

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Starts real servers and runs the token commands against a token file in a temporary folder, then
// compares statuses, headers, messages and log lines. Each test adds its tokens first, which also
// records their secrets, then starts a server and sends requests through send. TearDown closes
// every test with a search of the log for those secrets and for the digests still in the file.
// readFile returns an empty string for a file that cannot be opened, so a test that started no
// server passes that search.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The order of the fields matters: send cuts this text at &version to get the query of a list
// request.
const std::string kRecord = "os=linux&distro=debian&release=12&package=tool&version=1.0";

// Shared setup for the token tests: the token file, the secrets made so far, and one way to send a
// request of any route.
class AccessTest : public ServerFixture {
protected:
    // No server yet: each test makes its tokens first.
    void SetUp() override {}

    // The server is stopped before its log is read, so lines written while it shuts down are
    // searched too. Revoked tokens stay in the map, so their secrets are searched for as well.
    void TearDown() override {
        server.reset();
        const std::string log = readFile(errorLog());
        for (const auto& [name, secret] : secrets) {
            EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds the secret of " << name;
            // Skips the five characters of stwb_, which is no secret, and looks for the next
            // twelve, so a shortened secret is found too.
            EXPECT_EQ(log.find(secret.substr(5, 12)), std::string::npos) << "the log holds part of a secret";
        }
        std::istringstream lines(readFile(tokenFile()));
        // A token line has three fields separated by blanks. For a line starting with # the three
        // words are already read, so the rest of that line is dropped before the next round.
        for (std::string name, scopes, digest; lines >> name >> scopes >> digest;) {
            if (name.starts_with("#")) {
                lines.ignore(1 << 20, '\n');
                continue;
            }
            // The first 16 digits are enough to catch a digest that was cut short in the log.
            EXPECT_EQ(log.find(digest.substr(0, 16)), std::string::npos) << "the log holds the digest of " << name;
        }
    }

    [[nodiscard]] fs::path tokenFile() const { return temp.path() / "tokens"; }

    // A token made by the server's own command, its secret kept for the requests.
    void addToken(const std::string& name, const std::string& scopes) {
        const CliResult made =
            runServerCli({"token", "add", name, "--scopes", scopes, "--tokens", tokenFile().string()});
        // A failed ASSERT leaves this helper, not the test that called it; the test goes on
        // without the secret.
        ASSERT_EQ(made.exitCode, 0) << made.err;
        ASSERT_TRUE(made.out.starts_with("stwb_")) << made.out;
        // The command prints the secret on its first line; the line break must not end up in the
        // header.
        secrets[name] = made.out.substr(0, made.out.find('\n'));
    }

    void revoke(const std::string& name) {
        const CliResult revoked = runServerCli({"token", "revoke", name, "--tokens", tokenFile().string()});
        ASSERT_EQ(revoked.exitCode, 0) << revoked.err;
    }

    // Without a secret there is no Authorization header at all, which the server treats
    // differently from a wrong token. Origin is sent in both cases, so the answers can be checked
    // for their CORS headers.
    [[nodiscard]] httplib::Headers withToken(const std::optional<std::string>& secret) const {
        httplib::Headers headers{{"Origin", kOrigin}};
        if (secret) headers.emplace("Authorization", "Bearer " + *secret);
        return headers;
    }

    // One request of a route; `body` only for an upload.
    [[nodiscard]] httplib::Result send(const std::string& route, const std::optional<std::string>& secret,
                                       const Upload& u = {}) const {
        const httplib::Headers headers = withToken(secret);
        if (route == "list") return client().Get("/packages?" + kRecord.substr(0, kRecord.find("&version")), headers);
        if (route == "filters") return client().Get("/packages/filters?os=linux", headers);
        if (route == "download") return client().Get("/packages/download?" + kRecord + "&file=tool.deb", headers);
        if (route == "upload") {
            return client().Post("/packages/upload", headers, multipartBody(u),
                                 "multipart/form-data; boundary=" + kBoundary);
        }
        if (route == "sync") return client().Post("/packages/sync", headers, "", "");
        // Any route name not matched above ends up here, so a misspelt one sends a delete.
        return client().Delete("/packages?" + kRecord + "&filename=tool.deb", headers);
    }

    // Secrets by token name. Indexing with a name that was never added inserts an empty secret
    // instead of failing, so the names must match those given to addToken.
    std::map<std::string, std::string> secrets;
};

// Each route with no token, an unknown one, one without its scope and one
// with it, in an order that leaves the record in place until the delete.
TEST_F(AccessTest, EveryRouteNeedsATokenWithItsScope) {
    // Each token is named after its one scope, so the table below can use a scope to look up a
    // secret.
    for (const char* scope : {"read", "upload", "sync", "delete"}) addToken(scope, scope);
    start({"--tokens", tokenFile().string()});
    {
        // Stores version 1.0, the record that the download and delete rows ask for.
        const auto stored = send("upload", secrets["upload"]);
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->status, 201) << stored->body;
    }
    const struct {
        std::string route;
        std::string scope;
        std::string otherScope;  // a token without the route's scope
        int success;
    } routes[] = {
        {"list", "read", "upload", 200},   {"filters", "read", "sync", 200}, {"download", "read", "delete", 200},
        {"upload", "upload", "read", 201}, {"sync", "sync", "delete", 200},  {"delete", "delete", "sync", 200},
    };
    // Counts up once per row, not once per upload: list, filters and download use up 2, 3 and 4,
    // so the upload row stores 5.0.
    int version = 2;
    for (const auto& r : routes) {
        // A new version for each upload, so that the one let through is stored.
        Upload u;
        u.version = std::to_string(version++) + ".0";
        const auto none = send(r.route, std::nullopt, u);
        ASSERT_TRUE(none) << r.route;
        EXPECT_EQ(none->status, 401) << r.route << ": " << none->body;
        EXPECT_TRUE(none->get_header_value("WWW-Authenticate").starts_with("Bearer")) << r.route;
        EXPECT_EQ(none->get_header_value("Access-Control-Allow-Origin"), kOrigin) << "the page may read why";
        EXPECT_NE(json::parse(none->body).value("error", "").find("needs a token"), std::string::npos) << none->body;

        // It has the server's prefix but was never issued. The answer is 401 as for no token, but
        // the header now adds invalid_token.
        const auto wrong = send(r.route, "stwb_" + std::string(43, 'x'), u);
        ASSERT_TRUE(wrong) << r.route;
        EXPECT_EQ(wrong->status, 401) << r.route << ": " << wrong->body;
        EXPECT_NE(wrong->get_header_value("WWW-Authenticate").find("invalid_token"), std::string::npos) << r.route;
        EXPECT_EQ(json::parse(wrong->body).value("error", ""), "the token is not known to this server");

        // A known token without the scope gets 403 instead of 401, and the message names both the
        // token and the action it lacks.
        const auto unscoped = send(r.route, secrets[r.otherScope], u);
        ASSERT_TRUE(unscoped) << r.route;
        EXPECT_EQ(unscoped->status, 403) << r.route << ": " << unscoped->body;
        EXPECT_EQ(json::parse(unscoped->body).value("error", ""), "token '" + r.otherScope + "' may not " + r.scope);

        // Comes last in the row, because it is the one request that may change the repository; the
        // three before it must leave no trace.
        const auto right = send(r.route, secrets[r.scope], u);
        ASSERT_TRUE(right) << r.route;
        EXPECT_EQ(right->status, r.success) << r.route << ": " << right->body;
    }
    // Only what was let through was done: the first upload and the one of
    // the table; the delete took the first.
    const auto left =
        client().Get("/packages?os=linux&package=tool&distro=debian&release=12", withToken(secrets["read"]));
    ASSERT_TRUE(left);
    ASSERT_EQ(json::parse(left->body)["packages"].size(), 1U) << left->body;
    EXPECT_EQ(json::parse(left->body)["packages"][0]["version"], "5.0") << left->body;

    server.reset();
    const std::string log = readFile(errorLog());
    // The sync row runs after the upload row and before the delete, so it scans two files, 1.0 and
    // 5.0, and inserts neither because both are already indexed.
    for (const std::string line : {" token=upload action=upload status=201 record=linux/debian/12/tool/1.0/tool.deb",
                                   " token=upload action=upload status=201 record=linux/debian/12/tool/5.0/tool.deb",
                                   " token=sync action=sync status=200 record=scanned=2 inserted=0",
                                   " token=delete action=delete status=200 record=linux/debian/12/tool/1.0/tool.deb"}) {
        EXPECT_NE(log.find(line), std::string::npos) << "no audit line" << line << " in:\n" << log;
    }
    std::size_t audits = 0;
    // Two uploads, one sync and one delete make four. Reads add no audit line either, though three
    // of them were let through.
    for (std::size_t at = log.find("audit "); at != std::string::npos; at = log.find("audit ", at + 1)) ++audits;
    EXPECT_EQ(audits, 4U) << "refused requests did nothing to audit:\n" << log;
}

TEST_F(AccessTest, PublicReadLetsReadsThroughWithoutAToken) {
    // The token has no read scope and is used for the upload alone; the reads below send no token.
    addToken("ci", "upload");
    start({"--tokens", tokenFile().string(), "--public-read"});
    const auto stored = send("upload", secrets["ci"]);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->status, 201) << stored->body;
    for (const char* route : {"list", "filters", "download"}) {
        const auto read = send(route, std::nullopt);
        ASSERT_TRUE(read) << route;
        EXPECT_EQ(read->status, 200) << route << ": " << read->body;
    }
    // Public reading opens the three read routes and nothing else: a change without a token is
    // still 401.
    for (const char* route : {"upload", "sync", "delete"}) {
        const auto change = send(route, std::nullopt);
        ASSERT_TRUE(change) << route;
        EXPECT_EQ(change->status, 401) << route << ": " << change->body;
    }
}

// The page sends Authorization, so its browser asks first; the question
// carries no token and gets its answer as before.
TEST_F(AccessTest, ThePreflightForAuthorizationNeedsNoToken) {
    addToken("ci", "read");
    start({"--tokens", tokenFile().string()});
    httplib::Request preflight;
    preflight.method = "OPTIONS";
    preflight.path = "/packages";
    preflight.headers = {{"Origin", kOrigin},
                         {"Access-Control-Request-Method", "GET"},
                         {"Access-Control-Request-Headers", "authorization"}};
    const auto allowed = client().send(preflight);
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 204) << allowed->body;
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), kOrigin);
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Headers"), "authorization");

    // The same question from another origin is refused, and the missing Allow-Headers keeps a
    // browser from sending the real request.
    preflight.headers = {{"Origin", "http://elsewhere.example"},
                         {"Access-Control-Request-Method", "GET"},
                         {"Access-Control-Request-Headers", "authorization"}};
    const auto foreign = client().send(preflight);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403) << foreign->body;
    EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Headers"));
}

// Revoked, added or broken: the next request sees the file as it is now.
TEST_F(AccessTest, TheTokenFileTakesEffectWithoutARestart) {
    addToken("ci", "read");
    start({"--tokens", tokenFile().string()});
    const auto before = send("list", secrets["ci"]);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->status, 200) << before->body;

    revoke("ci");
    const auto revokedAt = std::chrono::steady_clock::now();
    int status = 0;
    // A revoked token may work for a moment longer, so the request is repeated every 20 ms for up
    // to a second and stops at the first 401.
    while (std::chrono::steady_clock::now() - revokedAt < 1s) {
        const auto after = send("list", secrets["ci"]);
        ASSERT_TRUE(after);
        status = after->status;
        if (status == 401) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(status, 401) << "the revoked token still worked a second later";

    addToken("next", "read");
    // Sent once, with no retry: a new token has to work on the first request after it was added.
    const auto added = send("list", secrets["next"]);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, 200) << added->body;

    // A file broken by hand lets no token through, rather than the old ones.
    std::ofstream(tokenFile(), std::ios::app) << "broken line\n";
    // The token itself is still in the file and valid; 503 rather than 401 says that the fault
    // lies with the server and not with the caller.
    const auto broken = send("list", secrets["next"]);
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 503) << broken->body;
    EXPECT_EQ(json::parse(broken->body).value("error", ""), "the server cannot read its token file; its log says why");
    EXPECT_NE(readFile(errorLog()).find("expected NAME SCOPES SHA256"), std::string::npos) << readFile(errorLog());

    // The revoke command takes the first word of a line as its name, so it can remove the broken
    // line although the file does not parse. The untouched token then works again.
    revoke("broken");
    const auto mended = send("list", secrets["next"]);
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->status, 200) << mended->body;
}

TEST_F(AccessTest, TenFailedTokensShutTheAddressOutForAMinute) {
    addToken("ci", "read");
    start({"--tokens", tokenFile().string()});
    // If these three counted as failures, the limit of ten would be reached at the seventh guess,
    // and the eighth would get 429 instead of 401.
    for (int i = 0; i < 3; ++i) {
        const auto none = send("list", std::nullopt);
        ASSERT_TRUE(none);
        EXPECT_EQ(none->status, 401) << "no token at all is no guess";
    }
    // The tenth guess still gets its 401; the block starts with the request after it.
    for (int i = 0; i < 10; ++i) {
        const auto guess = send("list", "stwb_guess" + std::to_string(i));
        ASSERT_TRUE(guess);
        EXPECT_EQ(guess->status, 401) << "guess " << i + 1 << ": " << guess->body;
    }
    // Once the address is shut out, even the valid token gets 429, so the answer does not show
    // whether a guess was right.
    for (const std::string& secret : {std::string("stwb_guess"), secrets.at("ci")}) {
        const auto shut = send("list", secret);
        ASSERT_TRUE(shut);
        EXPECT_EQ(shut->status, 429) << shut->body;
        // atoi gives 0 for a missing header, which fails the lower bound. The bounds accept 56 to
        // 60 seconds, leaving a slow run a few seconds since the block began.
        const int wait = std::atoi(shut->get_header_value("Retry-After").c_str());
        EXPECT_GT(wait, 55);
        EXPECT_LE(wait, 60);
        EXPECT_NE(json::parse(shut->body).value("error", "").find("too many failed tokens"), std::string::npos);
    }
}

TEST_F(AccessTest, ANetworkAddressNeedsTokensOrOpen) {
    // Port 0 lets the system pick a free port, so the test cannot clash with another server.
    const CliResult refused = runServerCli({"--root", root().string(), "--listen", "0.0.0.0:0"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("--tokens FILE"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--open"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(root())) << "refused before touching the repository";

    // Explicitly open, it starts (and is stopped when the bound passes).
    const CliResult open = runServerCli({"--root", root().string(), "--listen", "0.0.0.0:0", "--open"}, 3s);
    EXPECT_NE(open.out.find("listening on http://0.0.0.0:"), std::string::npos) << open.out << open.err;

    addToken("ci", "read");
    const CliResult withTokens =
        runServerCli({"--root", root().string(), "--listen", "0.0.0.0:0", "--tokens", tokenFile().string()}, 3s);
    EXPECT_NE(withTokens.out.find("listening on http://0.0.0.0:"), std::string::npos) << withTokens.err;
}

TEST_F(AccessTest, TokenCommandsKeepTheFilePrivateAndShowNoSecretAgain) {
    addToken("ci", "upload,read");
    // The mask keeps the permission bits alone; they must be exactly read and write for the owner,
    // with nothing for group or others.
    EXPECT_EQ(fs::status(tokenFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string file = readFile(tokenFile());
    EXPECT_EQ(file.find(secrets["ci"]), std::string::npos) << "the file holds no secret";

    // A name already taken has to be noticed before anything is printed or written: a printed
    // secret would look usable although no line in the file matches it.
    const CliResult twice = runServerCli({"token", "add", "ci", "--scopes", "read", "--tokens", tokenFile().string()});
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_NE(twice.err.find("a token named ci is already in"), std::string::npos) << twice.err;
    EXPECT_EQ(twice.out, "") << "no secret for a token not added";
    EXPECT_EQ(readFile(tokenFile()), file) << "nothing changed";

    addToken("ops", "sync");
    const CliResult listed = runServerCli({"token", "list", "--tokens", tokenFile().string()});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // Scopes are listed in the server's order, not the one given: upload,read was added above and
    // comes back as read,upload.
    EXPECT_EQ(listed.out, "ci read,upload\nops sync\n");

    revoke("ci");
    const CliResult unknown = runServerCli({"token", "revoke", "ci", "--tokens", tokenFile().string()});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("no token is named ci"), std::string::npos) << unknown.err;
    EXPECT_EQ(runServerCli({"token", "list", "--tokens", tokenFile().string()}).out, "ops sync\n");

    const CliResult badScope =
        runServerCli({"token", "add", "x", "--scopes", "write", "--tokens", tokenFile().string()});
    // Exit code 2 marks a command line that makes no sense; a well-formed command that fails, like
    // the repeated add and revoke above, exits with 1.
    EXPECT_EQ(badScope.exitCode, 2);
    EXPECT_NE(badScope.err.find("--scopes: scopes are a comma-separated list"), std::string::npos) << badScope.err;

    // A server refuses to start on a file it cannot use, saying which line.
    std::ofstream(tokenFile(), std::ios::app) << "ci read stwb_oops\n";
    const CliResult start =
        runServerCli({"--root", root().string(), "--listen", "127.0.0.1:0", "--tokens", tokenFile().string()});
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_NE(start.err.find("line 3: the third field looks like a secret"), std::string::npos) << start.err;
    // The message points to the line without quoting it, since the field may be a real secret.
    // TearDown searches the log file only, so this output is checked here.
    EXPECT_EQ(start.err.find("stwb_oops"), std::string::npos) << start.err;
}

}  // namespace
}  // namespace stowbench::test
