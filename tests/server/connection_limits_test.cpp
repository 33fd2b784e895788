// The HTTP layer's time limits, shortened so that they show in seconds: a
// body that goes silent is dropped and leaves nothing behind; one that keeps
// coming, however slowly, is not cut off.
#include "http_server.hpp"
#include "raw_connection.hpp"
#include "repository.hpp"
#include "temporary_folder.hpp"

#include <thread>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The server in this process, serving one repository folder.
class InProcessServer {
public:
    InProcessServer(const fs::path& root, const ConnectionLimits& limits)
        : repository_(root),
          service_(repository_, {.allowedOrigins = {kOrigin}, .maxUploadBytes = 1 << 20}),
          server_(service_, limits),
          port_(server_.bind("127.0.0.1", 0)) {
        service_.answerOnlyTo(hostRuleFor("127.0.0.1", port_, {}));
        thread_ = std::thread([this] { (void)server_.run(); });
    }
    ~InProcessServer() {
        server_.stop();
        thread_.join();
    }
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    [[nodiscard]] int port() const { return port_; }

private:
    Repository repository_;
    HttpService service_;
    HttpServer server_;
    int port_;
    std::thread thread_;
};

TEST(ConnectionLimits, ASilentBodyIsDroppedAndASlowOneIsNot) {
    TemporaryFolder temp;
    const fs::path root = temp.path() / "repo";
    const InProcessServer server(root, {.head = 10s, .bodyStall = 1s, .answer = 10s, .stopGrace = 1s});
    struct Case {
        const char* what;
        std::chrono::milliseconds pause;  // between pieces of the body
        bool dropped;
    };
    const Case cases[] = {
        {"a body silent for 2.5 s", 2500ms, true},
        {"a body sent in pieces 0.4 s apart, 3.2 s in all", 400ms, false},
    };
    int version = 0;
    for (const Case& c : cases) {
        Upload u;
        u.version = std::to_string(++version);
        u.content = std::string(256 << 10, 'b');
        const std::string body = multipartBody(u);
        RawConnection raw(server.port());
        raw.send(uploadHead(server.port(), body.size()));
        // Into the file part first, so that a dropped upload had a file to leave.
        const std::size_t first = body.size() / 2;
        raw.send(std::string_view(body).substr(0, first));
        constexpr int kPieces = 8;
        const std::size_t piece = (body.size() - first + kPieces - 1) / kPieces;
        for (std::size_t at = first; at < body.size(); at += piece) {
            std::this_thread::sleep_for(c.pause);
            if (raw.closedByServer()) break;
            raw.send(std::string_view(body).substr(at, piece));
        }
        const std::string answer = raw.receiveAll();
        if (c.dropped) {
            EXPECT_TRUE(answer.empty()) << c.what << ": " << answer;
        } else {
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 201")) << c.what << ": " << answer;
        }
        EXPECT_EQ(fs::exists(root / "linux/debian/12/tool" / u.version / "tool.deb"), !c.dropped) << c.what;
        EXPECT_TRUE(fs::is_empty(root / ".stowbench/incoming")) << c.what << ": nothing is left in incoming";
    }
}

}  // namespace
}  // namespace stowbench::test
