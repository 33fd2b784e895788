// A desktop with no D-Bus session bus: the keyring is tried once, and every
// later call says at once that it cannot be reached, instead of trying the
// bus again (a tenth of a second or more a request). What is counted is
// real: the connections a socket named as the bus receives, and the
// dbus-launch runs GIO makes to start a bus where none is named. Each case
// needs a process of its own, since that is what is remembered; ctest runs
// each alone.

#include "temporary_folder.hpp"
#include "token_keyring.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace stowbench::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServer = "https://repo.example.com";

// A socket that takes each connection and hangs up at once, as an address
// left behind by a bus that is gone would; counts what it took.
class HangingUpSocket {
public:
    explicit HangingUpSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd_, 16) != 0) {
            throw std::runtime_error("cannot listen on " + path.string());
        }
        thread_ = std::thread([this] {
            for (;;) {
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0 || stopping_) break;
                ++connections_;
                ::close(client);
            }
        });
    }
    ~HangingUpSocket() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    HangingUpSocket(const HangingUpSocket&) = delete;
    HangingUpSocket& operator=(const HangingUpSocket&) = delete;
    [[nodiscard]] int connections() const { return connections_.load(); }

private:
    int fd_;
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

int linesIn(const fs::path& file) {
    std::ifstream in(file);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

// Every call to the keyring fails without one more try at the bus.
void expectNoMoreTries(const std::function<int()>& tries) {
    const auto first = lookUpToken(kServer);
    ASSERT_FALSE(first.ok());
    EXPECT_NE(first.reason().find("session bus"), std::string::npos) << first.reason();
    const int afterFirst = tries();
    EXPECT_GE(afterFirst, 1) << "the bus was never tried, so the case shows nothing";

    const auto again = lookUpToken(kServer);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.reason(), first.reason());
    EXPECT_FALSE(hasToken(kServer).ok());
    EXPECT_FALSE(saveToken(kServer, "stw_unsaved").ok());
    EXPECT_FALSE(forgetToken(kServer).ok());
    EXPECT_EQ(tries(), afterFirst) << "the bus was tried again";
}

class KeyringWithoutBus : public testing::Test {
protected:
    void SetUp() override {
        // What is remembered lasts for the process: a second case in it would
        // find the first one's answer and prove nothing.
        ASSERT_EQ(testing::UnitTest::GetInstance()->test_to_run_count(), 1)
            << "run one case per process (ctest does; or --gtest_filter)";
        ::unsetenv("DISPLAY");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // GIO looks for a bus at $XDG_RUNTIME_DIR/bus when no address is named.
        ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    }
    TemporaryFolder folder_;
};

TEST_F(KeyringWithoutBus, AnAddressWhereNoBusAnswersIsTriedOnce) {
    const fs::path socket = folder_.path() / "gone-bus";
    const HangingUpSocket gone(socket);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
    expectNoMoreTries([&] { return gone.connections(); });
}

TEST_F(KeyringWithoutBus, ADisplayWithoutABusStartsDbusLaunchOnce) {
    // Stands in for dbus-launch, which GIO runs to start a bus for the
    // display, and fails as it does when none can be started.
    const fs::path bin = folder_.path() / "bin";
    const fs::path runs = folder_.path() / "dbus-launch-runs";
    fs::create_directory(bin);
    std::ofstream(bin / "dbus-launch") << "#!/bin/sh\necho run >> '" << runs.string() << "'\nexit 1\n";
    fs::permissions(bin / "dbus-launch", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("DISPLAY", ":99", 1);
    expectNoMoreTries([&] { return linesIn(runs); });
}

}  // namespace
}  // namespace stowbench::test
