// How the real server reads what is unusual or hostile in a request's
// framing: codings it does not know, doubled fields, targets in absolute
// form, lengths no body could have, and chunk lines or trailers that never
// end. Each is answered at once, with the reason, and costs no memory.
#include "raw_connection.hpp"
#include "server_process.hpp"
#include "temporary_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A figure from /proc/<pid>/status, in KiB: VmRSS now, VmHWM the peak.
long memoryKib(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    }
    ADD_FAILURE() << "no " << field << " for process " << pid;
    return -1;
}

class HttpFramingTest : public ::testing::Test {
protected:
    void SetUp() override { server = std::make_unique<ServerProcess>(temp.path() / "repo"); }

    [[nodiscard]] std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }

    // Sends `request` whole and gives what comes back within `bound`.
    [[nodiscard]] std::string exchange(const std::string& request, std::chrono::seconds bound = 5s) const {
        RawConnection raw(server->port());
        raw.send(request);
        return raw.receiveUntil("\r\n\r\n", bound);
    }

    TemporaryFolder temp;
    std::unique_ptr<ServerProcess> server;
};

TEST_F(HttpFramingTest, CodingsFieldsAndTargetsTheServerCannotTrustAreRefused) {
    struct Case {
        std::string what;
        std::string requestLine;
        std::string head;  // between the request line and the blank line
        std::string status;
    };
    const std::string origin = "Origin: " + kOrigin + "\r\n";
    const std::string hostField = "Host: " + host() + "\r\n";
    const std::string sync = "POST /packages/sync HTTP/1.1";
    const Case cases[] = {
        {"an unknown coding", sync, hostField + origin + "Transfer-Encoding: gzip\r\n", "HTTP/1.1 501"},
        {"a coding that only looks like chunked", sync, hostField + origin + "Transfer-Encoding: xchunked\r\n",
         "HTTP/1.1 501"},
        {"an unknown coding before chunked", sync, hostField + origin + "Transfer-Encoding: gzip, chunked\r\n",
         "HTTP/1.1 501"},
        {"chunked, then an unknown coding", sync, hostField + origin + "Transfer-Encoding: chunked, gzip\r\n",
         "HTTP/1.1 400"},
        {"chunked, then another coding in a second field", sync,
         hostField + origin + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", "HTTP/1.1 400"},
        {"chunked twice", sync, hostField + origin + "Transfer-Encoding: chunked, chunked\r\n", "HTTP/1.1 400"},
        {"two Host fields", sync, hostField + "Host: elsewhere.example\r\n" + origin + "Content-Length: 0\r\n",
         "HTTP/1.1 400"},
        {"a length no sync body may have", sync, hostField + origin + "Content-Length: 9223372036854775808\r\n",
         "HTTP/1.1 413"},
        {"an absolute-form target is its path", "GET http://" + host() + "/packages/filters?os=linux HTTP/1.1", origin,
         "HTTP/1.1 200"},
        {"an absolute-form target names the host, whatever Host says",
         "GET http://elsewhere.example/packages/filters? HTTP/1.1", hostField + origin, "HTTP/1.1 403"},
    };
    for (const Case& c : cases) {
        const std::string answer = exchange(c.requestLine + "\r\n" + c.head + "\r\n", 2s);
        EXPECT_TRUE(answer.starts_with(c.status)) << c.what << ":\n" << answer;
        EXPECT_NE(answer.find("Access-Control-Allow-Origin: " + kOrigin), std::string::npos) << c.what;
    }
    EXPECT_FALSE(fs::exists(temp.path() / "repo/linux")) << "no request ran";
}

TEST_F(HttpFramingTest, MalformedAndOversizedHeadsCarryTheCorsHeaderForAllowedOrigins) {
    struct Case {
        std::string what;
        std::string request;
        std::string status;
    };
    const auto heads = [&](const std::string& origin) {
        return std::vector<Case>{
            {"a malformed field", "GET /packages/filters? HTTP/1.1\r\nOrigin: " + origin + "\r\nBad Field: x\r\n\r\n",
             "HTTP/1.1 400"},
            {"a head over its limit",
             "GET /packages/filters? HTTP/1.1\r\nOrigin: " + origin + "\r\nX-Big: " + std::string(70 << 10, 'a') +
                 "\r\n\r\n",
             "HTTP/1.1 431"},
        };
    };
    for (const Case& c : heads(kOrigin)) {
        const std::string answer = exchange(c.request);
        EXPECT_TRUE(answer.starts_with(c.status)) << c.what << ":\n" << answer;
        EXPECT_NE(answer.find("Access-Control-Allow-Origin: " + kOrigin), std::string::npos) << c.what;
    }
    for (const Case& c : heads("http://evil.example")) {
        const std::string answer = exchange(c.request);
        EXPECT_TRUE(answer.starts_with(c.status)) << c.what << ":\n" << answer;
        EXPECT_EQ(answer.find("Access-Control-Allow-Origin"), std::string::npos) << c.what << " from a foreign page";
    }
}

TEST_F(HttpFramingTest, NoInterimAnswerToAnHttp10Client) {
    const std::string body = multipartBody(Upload{});
    RawConnection raw(server->port());
    std::string head = uploadHead(server->port(), body.size(), "Expect: 100-continue\r\n");
    head.replace(head.find("HTTP/1.1"), 8, "HTTP/1.0");
    raw.send(head);
    // HTTP/1.0 has no interim answers: the client is sending already.
    EXPECT_EQ(raw.receiveUntil("\r\n\r\n", 1s), "");
    raw.send(body);
    const std::string answer = raw.receiveUntil("\r\n\r\n", 10s);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 201")) << answer;
}

// A chunk line or a trailer section that never ends is answered once it
// passes its budget, however much more the client would send; the server's
// peak memory barely moves.
TEST_F(HttpFramingTest, EndlessChunkLinesAndTrailersAreAnsweredAtOnce) {
    struct Case {
        std::string what;
        std::string start;  // after the head; then endless filler
        std::string status;
    };
    const Case cases[] = {
        {"an endless chunk extension", "1;a=", "HTTP/1.1 400"},
        {"an endless chunk size", "0000", "HTTP/1.1 400"},
        {"an endless trailer field", "0\r\nX-Trailer: ", "HTTP/1.1 431"},
        {"endless trailer fields", "0\r\n", "HTTP/1.1 431"},
    };
    for (const Case& c : cases) {
        const long peakBefore = memoryKib(server->pid(), "VmHWM");
        RawConnection raw(server->port());
        raw.send(uploadHead(server->port(), std::string::npos, "Transfer-Encoding: chunked\r\n") + c.start);
        const auto started = std::chrono::steady_clock::now();
        // 32 MiB of filler in the background: sending blocks once the server
        // stops reading, and fails once it closes.
        std::thread filler([&raw, &c] {
            const std::string piece = c.start == "0\r\n" ? std::string("X-T: a\r\n") : std::string(1024, '0');
            std::string block;
            while (block.size() < (1 << 20)) block += piece;
            for (int i = 0; i < 32; ++i) raw.send(block);
        });
        const std::string answer = raw.receiveUntil("\r\n\r\n", 3s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        filler.join();
        EXPECT_TRUE(answer.starts_with(c.status)) << c.what << ":\n" << answer;
        EXPECT_LT(seconds, 1.0) << c.what;
        EXPECT_NE(answer.find("Access-Control-Allow-Origin: " + kOrigin), std::string::npos) << c.what;
        const long grown = memoryKib(server->pid(), "VmHWM") - peakBefore;
        EXPECT_LT(grown, 4 << 10) << c.what << ": peak memory grew by " << grown << " KiB";
    }
}

}  // namespace
}  // namespace stowbench::test
