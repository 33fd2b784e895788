// The HTTP layer's limits, made small so that they show in seconds and in a
// few connections: a body that goes silent or trickles is dropped and leaves
// nothing behind, one that keeps coming at a real pace is not cut off; past
// the connection budget requests get 503, and lists keep a reserve.
#include "default_repository.hpp"
#include "http_server.hpp"
#include "http_service.hpp"
#include "raw_connection.hpp"
#include "temporary_folder.hpp"

#include <future>
#include <thread>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The server in this process, serving one repository folder.
class InProcessServer {
public:
    InProcessServer(const fs::path& root, const ConnectionLimits& limits)
        : repository_(openDefaultRepository(root)),
          service_(*repository_, {.allowedOrigins = {kOrigin}, .maxUploadBytes = 1 << 20}),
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
    std::unique_ptr<Repository> repository_;
    HttpService service_;
    HttpServer server_;
    int port_;
    std::thread thread_;
};

TEST(ConnectionLimits, ASilentBodyIsDroppedAndASlowOneIsNot) {
    TemporaryFolder temp;
    const fs::path root = temp.path() / "repo";
    const InProcessServer server(
        root, {.head = 10s, .bodyWindow = 1s, .minBodyBytes = 16 << 10, .answer = 10s, .stopGrace = 1s});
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

TEST(ConnectionLimits, ATrickleIsDroppedHoweverOftenItsBytesCome) {
    TemporaryFolder temp;
    const InProcessServer server(temp.path() / "repo",
                                 {.bodyWindow = 1s, .minBodyBytes = 16 << 10, .answer = 10s, .stopGrace = 1s});
    const std::string body = multipartBody(Upload{});
    RawConnection raw(server.port());
    raw.send(uploadHead(server.port(), body.size() + (64 << 10)));
    raw.send(body.substr(0, 100));
    const auto started = std::chrono::steady_clock::now();
    // One byte every 50 ms: each read comes well within any pause limit.
    while (!raw.closedByServer() && std::chrono::steady_clock::now() - started < 5s) {
        raw.send("x");
        std::this_thread::sleep_for(50ms);
    }
    const auto lasted = std::chrono::steady_clock::now() - started;
    EXPECT_LT(lasted, 3s) << "a trickle of 20 bytes a second kept the connection";
    EXPECT_TRUE(fs::is_empty(temp.path() / "repo/.stowbench/incoming"));
}

// What a request sent whole on a new connection gets: its status line and
// headers.
std::string answerHead(int port, const std::string& request) {
    RawConnection raw(port);
    raw.send(request);
    return raw.receiveUntil("\r\n\r\n", 5s);
}

TEST(ConnectionLimits, PastTheBudgetRequestsGet503AndListsKeepAReserve) {
    TemporaryFolder temp;
    const InProcessServer server(temp.path() / "repo", {.head = 30s,
                                                        .bodyWindow = 30s,
                                                        .answer = 10s,
                                                        .stopGrace = 1s,
                                                        .maxConnections = 8,
                                                        .quickReserve = 3,
                                                        .maxBodies = 3});
    const int port = server.port();
    const std::string list = "GET /packages/filters? HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nOrigin: " + kOrigin + "\r\n\r\n";
    const std::string body = multipartBody(Upload{});
    const std::string upload = uploadHead(port, body.size()) + body;
    std::vector<std::unique_ptr<RawConnection>> held;
    const auto hold = [&](int count, bool uploading) {
        for (int i = 0; i < count; ++i) {
            held.push_back(std::make_unique<RawConnection>(port));
            if (uploading) held.back()->send(uploadHead(port, body.size()) + body.substr(0, 100));
        }
        std::this_thread::sleep_for(300ms);  // the server has taken them in
    };
    const auto expectBusy = [](const std::string& answer, const std::string& why) {
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << why << ":\n" << answer;
        EXPECT_NE(answer.find("Retry-After: "), std::string::npos) << why;
        EXPECT_NE(answer.find("Access-Control-Allow-Origin: " + kOrigin), std::string::npos) << why;
    };

    hold(3, true);
    expectBusy(answerHead(port, upload), "a fourth upload at once");
    EXPECT_TRUE(answerHead(port, list).starts_with("HTTP/1.1 200")) << "a list beside three uploads";

    hold(2, false);            // five open: what is left is the reserve
    held.erase(held.begin());  // one upload less: the reserve, not the uploads, refuses the next
    std::this_thread::sleep_for(300ms);
    hold(1, false);
    expectBusy(answerHead(port, upload), "an upload in the reserve");
    EXPECT_TRUE(answerHead(port, list).starts_with("HTTP/1.1 200")) << "a list in the reserve";

    hold(3, false);  // eight open: the budget is spent
    expectBusy(answerHead(port, list), "a list past the budget");

    held.clear();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(answerHead(port, upload).starts_with("HTTP/1.1 201")) << "all is well once they are gone";
}

// Bodies that hold every worker they reach until the test lets them go, as
// uploads to a disk that has stopped answering would.
class StuckBodies final : public RequestHandler {
public:
    Exchange begin(const HttpRequest& request) override {
        if (request.method == "GET") return {HttpResponse{200, {}, "{}"}, nullptr};
        return {std::nullopt, std::make_unique<Receiver>(released_)};
    }
    HttpResponse failure(const HttpRequest&, int status, const std::string& message) const override {
        return {status, {}, message};
    }
    bool stopLongJobsWithin(std::chrono::milliseconds) override { return true; }

    void release() { release_.set_value(); }

private:
    class Receiver final : public BodyReceiver {
    public:
        explicit Receiver(std::shared_future<void> released) : released_(std::move(released)) {}
        bool receive(std::string_view) override {
            released_.wait();
            return true;
        }
        HttpResponse finish(bool) override { return {201, {}, "{}"}; }

    private:
        std::shared_future<void> released_;
    };

    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

TEST(ConnectionLimits, AListIsAnsweredWhileUploadsHoldEveryWorker) {
    StuckBodies handler;
    HttpServer server(handler, {.stopGrace = 1s});
    const int port = server.bind("127.0.0.1", 0);
    std::thread serving([&] { (void)server.run(); });
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";

    // More uploads than the server has workers for them, each stuck in its body.
    std::vector<std::unique_ptr<RawConnection>> uploads;
    for (unsigned i = 0; i < std::thread::hardware_concurrency() + 4; ++i) {
        uploads.push_back(std::make_unique<RawConnection>(port));
        uploads.back()->send("POST /packages/upload HTTP/1.1\r\n" + host + "Content-Length: 4\r\n\r\nbody");
    }
    std::this_thread::sleep_for(500ms);  // every body has reached a worker
    RawConnection list(port);
    list.send("GET /packages HTTP/1.1\r\n" + host + "\r\n");
    const std::string answer = list.receiveUntil("\r\n\r\n", 5s);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << "a list waited behind the uploads:\n" << answer;

    handler.release();
    for (const auto& upload : uploads) {
        EXPECT_TRUE(upload->receiveUntil("\r\n\r\n", 5s).starts_with("HTTP/1.1 201"));
    }
    server.stop();
    serving.join();
}

// A handler whose answer to a refused upload takes as long as the test
// wants: it stands for the work a burst of uploads gives the thread that
// serves their connections (their bytes, their refusals, their drains).
class SlowRefusals final : public RequestHandler {
public:
    Exchange begin(const HttpRequest& request) override {
        if (request.method == "GET") return {HttpResponse{200, {}, "{}"}, nullptr};
        return {std::nullopt, std::make_unique<Receiver>()};
    }
    HttpResponse failure(const HttpRequest& request, int status, const std::string& message) const override {
        if (request.method == "POST") released_.wait();
        return {status, {}, message};
    }
    bool stopLongJobsWithin(std::chrono::milliseconds) override { return true; }

    void release() { release_.set_value(); }

private:
    class Receiver final : public BodyReceiver {
    public:
        bool receive(std::string_view) override { return true; }
        HttpResponse finish(bool) override { return {201, {}, "{}"}; }
    };

    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

TEST(ConnectionLimits, AListIsAnsweredWhileTheUploadsConnectionsKeepTheirThreadBusy) {
    SlowRefusals handler;
    HttpServer server(handler, {.stopGrace = 1s, .maxBodies = 1});
    const int port = server.bind("127.0.0.1", 0);
    std::thread serving([&] { (void)server.run(); });
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";

    // The one upload the budget allows, still sending, and one past it,
    // whose refusal holds the thread it is answered on.
    RawConnection held(port);
    held.send("POST /packages/upload HTTP/1.1\r\n" + host + "Content-Length: 100\r\n\r\nbody");
    std::this_thread::sleep_for(300ms);
    RawConnection refused(port);
    refused.send("POST /packages/upload HTTP/1.1\r\n" + host + "Content-Length: 4\r\n\r\nbody");
    std::this_thread::sleep_for(300ms);

    RawConnection list(port);
    list.send("GET /packages HTTP/1.1\r\n" + host + "\r\n");
    const std::string answer = list.receiveUntil("\r\n\r\n", 3s);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << "a list waited behind an upload's connection:\n" << answer;

    handler.release();
    EXPECT_TRUE(refused.receiveUntil("\r\n\r\n", 5s).starts_with("HTTP/1.1 503"));
    server.stop();
    serving.join();
}

}  // namespace
}  // namespace stowbench::test
