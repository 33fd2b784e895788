#pragma once
// A stand-in for the repository server on the page's default endpoint: it
// records what the page sends and can hold its answers back.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace stowbench::test {

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string origin;  // the Origin header, empty when absent
};

class RecordingServer {
public:
    static constexpr int kPort = 8080;

    // Binds 127.0.0.1:8080; throws with a clear message when it is taken.
    // With holdAnswers, every request stays unanswered until the server is
    // destroyed.
    explicit RecordingServer(bool holdAnswers);
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    // The first request to arrive, once one has within the bound.
    [[nodiscard]] std::optional<RecordedRequest> waitForRequest(std::chrono::milliseconds bound);

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedRequest> requests_;
    bool holdAnswers_;
    bool released_ = false;
};

}  // namespace stowbench::test
