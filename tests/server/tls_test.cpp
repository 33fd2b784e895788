// HTTPS with a certificate made here by `openssl req`: a round trip with a
// token, what a plain HTTP client or an old TLS version gets, files that
// cannot be used, and handshakes that stall: dropped at the head deadline
// while other clients are served as usual.
#include "default_repository.hpp"
#include "http_server.hpp"
#include "http_service.hpp"
#include "raw_connection.hpp"
#include "server_fixture.hpp"

#include <openssl/ssl.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Holds paths only. The files belong to the folder passed to makeCertificate() and last as long as
// it does.
struct Certificate {
    fs::path certificate;
    fs::path key;
};

// A self-signed certificate for 127.0.0.1 and localhost.
Certificate makeCertificate(const fs::path& folder) {
    // The names are fixed, so a second pair needs a folder of its own or it would overwrite the
    // first.
    const Certificate made{folder / "cert.pem", folder / "key.pem"};
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost "
        "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
        made.key.string() + "' -out '" + made.certificate.string() + "' 2>/dev/null";
    // ADD_FAILURE records the failure and goes on, since the fatal ASSERT macros do not compile in
    // a function that returns a value. The paths come back even when the files were not made.
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "openssl req failed";
    return made;
}

// A client that trusts only `trusted` and checks the server's name.
std::unique_ptr<httplib::SSLClient> httpsClient(int port, const fs::path& trusted) {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    client->set_ca_cert_path(trusted.c_str());
    client->enable_server_certificate_verification(true);
    // Far above the 1000 ms that the stall test allows, so an answer that comes late still arrives
    // there and fails on its measured time.
    client->set_read_timeout(30);
    client->set_connection_timeout(10);
    return client;
}

class TlsTest : public ServerFixture {
protected:
    // Replaces the fixture's set-up with nothing: the certificate must exist before a server can
    // be given its path, so a test calls start() itself or, for a refused start, runs the command
    // line.
    void SetUp() override {}
};

// The order matters: the token file and the certificate are written first, then the server starts
// with both, and the log is searched only at the end, after the secret has travelled in the
// requests.
TEST_F(TlsTest, AnUploadAndAListTravelOverHttpsWithAToken) {
    const Certificate tls = makeCertificate(temp.path());
    const fs::path tokens = temp.path() / "tokens";
    const CliResult made = runServerCli({"token", "add", "ci", "--scopes", "upload,read", "--tokens", tokens.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The secret is the first line of the command's output. Without a line feed, find() gives npos
    // and the whole output is taken.
    const std::string secret = made.out.substr(0, made.out.find('\n'));
    start({"--tokens", tokens.string(), "--tls-cert", tls.certificate.string(), "--tls-key", tls.key.string()});
    EXPECT_NE(server->startUpLine().find("listening on https://127.0.0.1:"), std::string::npos)
        << server->startUpLine();

    const auto owned = httpsClient(server->port(), tls.certificate);
    httplib::SSLClient& client = *owned;
    const httplib::Headers headers{{"Origin", kOrigin}, {"Authorization", "Bearer " + secret}};
    const auto stored =
        client.Post("/packages/upload", headers, multipartBody(Upload{}), "multipart/form-data; boundary=" + kBoundary);
    ASSERT_TRUE(stored) << httplib::to_string(stored.error());
    ASSERT_EQ(stored->status, 201) << stored->body;
    // The query repeats the defaults of Upload (linux, tool, debian, 12), so it must find exactly
    // the one package stored above.
    const auto listed = client.Get("/packages?os=linux&package=tool&distro=debian&release=12", headers);
    ASSERT_TRUE(listed) << httplib::to_string(listed.error());
    ASSERT_EQ(listed->status, 200) << listed->body;
    EXPECT_EQ(json::parse(listed->body)["packages"].size(), 1U) << listed->body;
    // Sends the origin but no Authorization header, so the 401 can only be about the missing
    // token.
    const auto refused = client.Get("/packages/filters", {{"Origin", kOrigin}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401) << "TLS changes nothing about tokens";

    // A plain HTTP request gets no answer from an HTTPS server.
    const auto plain = this->client().Get("/packages/filters");
    // Holds for no result at all and for an answer with another status; only a 200 fails.
    EXPECT_FALSE(plain && plain->status == 200);

    // Nor does a client that offers only TLS 1.1.
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> old(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    // At its default security level a current OpenSSL may refuse TLS 1.1 on the client's side.
    // Level 0 lets the offer go out, so that the server is the one to turn it down.
    SSL_CTX_set_security_level(old.get(), 0);
    // The same version as minimum and maximum leaves the client nothing newer to fall back on.
    SSL_CTX_set_min_proto_version(old.get(), TLS1_1_VERSION);
    SSL_CTX_set_max_proto_version(old.get(), TLS1_1_VERSION);
    RawConnection raw(server->port());
    const std::unique_ptr<SSL, decltype(&SSL_free)> session(SSL_new(old.get()), SSL_free);
    // SSL_set_fd does not take over the descriptor: `raw` still owns it. As `session` is declared
    // later, it is freed before the connection closes.
    SSL_set_fd(session.get(), raw.descriptor());
    // SSL_connect returns 1 only for a completed handshake; 0 and negative values are both
    // failures.
    EXPECT_NE(SSL_connect(session.get()), 1) << "a TLS 1.1 handshake succeeded";

    // Lets go of the server before the log is read, so that what it writes up to its end is
    // searched too.
    server.reset();
    std::ifstream log(errorLog());
    const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.find(secret), std::string::npos) << "the log holds the secret";
}

TEST_F(TlsTest, FilesThatCannotBeUsedStopTheStartSayingWhich) {
    const Certificate tls = makeCertificate(temp.path());
    fs::create_directories(temp.path() / "other");
    // A second valid pair: its key is well formed but belongs to another certificate, which is
    // what the mismatch case needs.
    const Certificate other = makeCertificate(temp.path() / "other");
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--tls-cert", (temp.path() / "none.pem").string(), "--tls-key", tls.key.string()}, "--tls-cert "},
        {{"--tls-cert", tls.certificate.string(), "--tls-key", tls.certificate.string()}, "--tls-key "},
        {{"--tls-cert", tls.certificate.string(), "--tls-key", other.key.string()}, "key values mismatch"},
        {{"--tls-cert", tls.certificate.string()}, "--tls-cert FILE and --tls-key FILE go together"},
    };
    for (const auto& c : cases) {
        // Root and listen address are valid in each case, so the TLS options are the only reason
        // left to refuse the start.
        std::vector<std::string> args = {"--root", root().string(), "--listen", "127.0.0.1:0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult refused = runServerCli(args, 10s);
        EXPECT_NE(refused.exitCode, 0) << c.says;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        // The refusal must come before the server announces an address, not after.
        EXPECT_EQ(refused.out.find("listening"), std::string::npos) << refused.out;
    }
}

// The server in this process, with a head deadline short enough to watch.
TEST(TlsHandshake, AClientThatStallsMidHandshakeIsDroppedWithoutHoldingAWorker) {
    // Declaration order counts: service refers to the repository and server to the service, so
    // they are destroyed in reverse, and the folder goes last.
    TemporaryFolder temp;
    const Certificate tls = makeCertificate(temp.path());
    const std::unique_ptr<Repository> repository = openDefaultRepository(temp.path() / "repo");
    HttpService service(*repository, {.allowedOrigins = {kOrigin}, .maxUploadBytes = 1 << 20});
    // The 1500 ms sit between the two times measured below: an answer must come within 1000 ms,
    // before a stalled handshake can run out, and the drops are counted after 2500 ms.
    HttpServer server(service, {.head = 1500ms, .stopGrace = 1s});
    server.useTls(tls.certificate, tls.key);
    // Port 0 lets the system choose a free port. The host rule needs the number that bind()
    // returns, so it is set after binding and before the loop runs.
    const int port = server.bind("127.0.0.1", 0);
    service.answerOnlyTo(hostRuleFor("127.0.0.1", port, {}));
    std::thread loop([&server] { (void)server.run(); });

    // More stalled handshakes than there are workers: each sends the start
    // of a ClientHello record and then nothing.
    constexpr int kStalled = 64;
    // Keeps the connections open until they are counted; destroyed earlier, they would no longer
    // be stalled clients.
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < kStalled; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(port));
        // The length 6 is given because the fifth byte is NUL: without it the string would end
        // after four bytes. The record header announces 0x0200 = 512 bytes and only one follows,
        // so the server is left waiting for the rest.
        stalled.back()->send(std::string("\x16\x03\x01\x02\x00\x01", 6));
    }
    // Taken before the client exists, so the measured time includes its own TLS handshake.
    const auto asked = std::chrono::steady_clock::now();
    const auto client = httpsClient(port, tls.certificate);
    const auto answer = client->Get("/packages/filters", {{"Origin", kOrigin}});
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200) << answer->body;
    // An answer that had to wait for the stalled clients to be dropped would take about 1500 ms
    // and miss this limit.
    EXPECT_LT(took, 1000ms) << "the answer waited for the stalled handshakes";

    std::this_thread::sleep_for(2500ms);
    int dropped = 0;
    // closedByServer() counts as 0 or 1, so the sum equals kStalled only if each connection was
    // dropped.
    for (const auto& connection : stalled) dropped += connection->closedByServer();
    EXPECT_EQ(dropped, kStalled) << "stalled handshakes outlived the head deadline";

    // stop() has to come before join(), which waits for run() to return.
    server.stop();
    loop.join();
}

}  // namespace
}  // namespace stowbench::test
