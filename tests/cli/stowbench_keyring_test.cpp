// The command and the window share one keyring entry per server: a token
// the window saved is the one the command sends, and login and logout
// manage that same entry. Runs in a D-Bus session of its own with a real
// Secret Service (tests/support/with_secret_service.sh).

#include "command_runner.hpp"
#include "loopback_listener.hpp"
#include "token_keyring.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace stowbench::test {
namespace {

class RecordingServer {
public:
    RecordingServer()
        : listener_([this](int fd, int) {
              const std::string request = readRequest(fd);
              {
                  const std::scoped_lock lock(mutex_);
                  last_ = request;
              }
              writeAll(fd,
                       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n"
                       "Connection: close\r\n\r\n{\"packages\":[]}");
          }) {}
    [[nodiscard]] std::string url() const { return listener_.url(); }
    [[nodiscard]] std::string lastRequest() {
        const std::scoped_lock lock(mutex_);
        return last_;
    }

private:
    std::mutex mutex_;
    std::string last_;
    LoopbackListener listener_;
};

TEST(StowbenchKeyring, TheWindowsTokenIsTheCommandsAndLoginAndLogoutManageIt) {
    ASSERT_NE(std::getenv("STOWBENCH_SECRET_SESSION"), nullptr) << "run through with_secret_service.sh";
    RecordingServer server;
    const auto list = [&](std::map<std::string, std::string> env = {}) {
        const CommandRun run = runCommand({"list", "--package", "tool", "--os", "windows", "--server", server.url()},
                                          {.env = std::move(env)});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return server.lastRequest();
    };

    // Saved as the window saves it, under the address typed another way.
    ASSERT_TRUE(saveToken("HTTP://" + server.url().substr(7) + "/", "window-token"));
    EXPECT_NE(list().find("\r\nAuthorization: Bearer window-token\r\n"), std::string::npos);
    // A build job's variable wins over the keyring.
    EXPECT_NE(list({{"STOWBENCH_TOKEN", "job-token"}}).find("Authorization: Bearer job-token\r\n"), std::string::npos);

    const CommandRun login = runCommand({"login", "--server", server.url()}, {.input = "typed-token\n"});
    EXPECT_EQ(login.exitCode, 0) << login.err;
    EXPECT_EQ(login.err.find("typed-token"), std::string::npos);
    const Result<std::optional<std::string>> saved = lookUpToken(server.url());
    ASSERT_TRUE(saved) << saved.reason();
    EXPECT_EQ(saved->value_or(""), "typed-token");
    EXPECT_NE(list().find("Authorization: Bearer typed-token\r\n"), std::string::npos);

    const CommandRun logout = runCommand({"logout", "--server", server.url() + "/"});
    EXPECT_EQ(logout.exitCode, 0) << logout.err;
    EXPECT_EQ(list().find("Authorization"), std::string::npos);

    const CommandRun away = runCommand({"login", "--server", "http://192.0.2.7:8080"}, {.input = "t\n"});
    EXPECT_EQ(away.exitCode, 3);
    EXPECT_NE(away.err.find("The token would travel unencrypted; use https:// for this server."), std::string::npos);
    const CommandRun empty = runCommand({"login", "--server", server.url()}, {.input = "\n"});
    EXPECT_EQ(empty.exitCode, 2);
}

}  // namespace
}  // namespace stowbench::test
