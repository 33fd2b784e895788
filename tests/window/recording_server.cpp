/*
 * Runs an httplib server on its own thread, records GET and POST requests and answers them with
 * one fixed JSON body. The handlers, the waiting test and the destructor share mutex_ and one
 * condition variable, which announces both a new request and the release of held answers.
 */
#include "recording_server.hpp"

#include <httplib.h>

#include <stdexcept>

namespace stowbench::test {

RecordingServer::RecordingServer(const bool holdAnswers)
    : server_(std::make_unique<httplib::Server>()), holdAnswers_(holdAnswers) {
    const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        requests_.push_back({request.method, request.target, request.get_header_value("Origin")});
        changed_.notify_all();
        if (holdAnswers_) {
            // Waiting gives up the mutex, so waitForRequest can read the list while this answer is
            // held.
            changed_.wait(lock, [this] { return released_; });
        }
        response.set_header("Access-Control-Allow-Origin", "*");
        response.set_content(R"({"os":[],"distro":[],"release":[],"package":[]})", "application/json");
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    // Binding happens before the thread starts, so a failure is thrown to the caller with no
    // thread left to join.
    if (!server_->bind_to_port("127.0.0.1", kPort)) {
        throw std::runtime_error(
            "cannot listen on 127.0.0.1:8080 (the page's default server address): "
            "the port is taken by another process");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect on a running server, so wait until it runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
}

RecordingServer::~RecordingServer() {
    {
        // Held handlers must be let go before the join, because the listening thread does not
        // finish while one is blocked.
        const std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
    server_->stop();
    thread_.join();
}

std::optional<RecordedRequest> RecordingServer::waitForRequest(const std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, bound, [this] { return !requests_.empty(); })) {
        return std::nullopt;
    }
    // The request is copied and stays in the list, so repeated calls return the same one.
    return requests_.front();
}

}  // namespace stowbench::test
