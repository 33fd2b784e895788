// The real program in a real (virtual) X display: its window, the page it
// loads from the embedded table, and how it ends.

#include "child_process.hpp"
#include "recording_server.hpp"
#include "x_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace stowbench::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartBound = 30s;  // generous: the first start warms WebKit's caches
constexpr auto kCloseBound = 2s;

class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& arguments = {})
        : child_(STOWBENCH_UI_EXECUTABLE, arguments,
                 {"XDG_DATA_HOME=" + dataHome_.path().string(), "XDG_CACHE_HOME=" + cacheHome_.path().string()},
                 {}) {}

    ChildProcess& child() { return child_; }

private:
    TemporaryFolder dataHome_;
    TemporaryFolder cacheHome_;
    ChildProcess child_;
};

// Closes the window as a window manager does and returns how long the
// process took to end with status 0, or fails the test.
void expectCloseEndsProcess(XConnection& x, const Window window, ChildProcess& child) {
    const auto asked = std::chrono::steady_clock::now();
    x.requestClose(window);
    const std::optional<int> status = child.waitForExit(kCloseBound);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    ASSERT_TRUE(status.has_value()) << "the process had not ended " << kCloseBound.count()
                                    << " s after WM_DELETE_WINDOW" << (child.exitedBySignal() ? " (killed by a signal)" : "");
    EXPECT_EQ(*status, 0) << child.standardError();
    ::testing::Test::RecordProperty("close_ms", std::to_string(took.count()));
}

TEST(Window, OpensTitledAtSizeLoadsThePageAndClosesWithZero) {
    RecordingServer server(/*holdAnswers=*/false);
    // Arguments, GTK's own included, have no effect.
    RunningProgram program({"--display=:12345", "--help", "anything"});
    XConnection x;

    const std::optional<Window> window = x.waitForWindowOf(program.child().pid(), kStartBound);
    ASSERT_TRUE(window.has_value()) << "no window appeared; stderr: " << program.child().standardError();
    EXPECT_EQ(x.title(*window), "Stowbench UI");
    const XConnection::Size size = x.clientSize(*window);
    EXPECT_EQ(size.width, 980);
    EXPECT_EQ(size.height, 760);

    // The page's start-up request proves the page came from the embedded
    // table, ran its script, and reached the server from the page origin.
    const std::optional<RecordedRequest> request = server.waitForRequest(kStartBound);
    ASSERT_TRUE(request.has_value()) << "the page sent nothing to 127.0.0.1:8080";
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->target, "/packages/filters?");
    EXPECT_EQ(request->origin, "stowbench://localhost");

    expectCloseEndsProcess(x, *window, program.child());
    EXPECT_EQ(program.child().standardError(), "");
}

TEST(Window, ClosingWhileARequestIsHeldOpenStillEndsWithZero) {
    RecordingServer server(/*holdAnswers=*/true);
    RunningProgram program;
    XConnection x;

    const std::optional<Window> window = x.waitForWindowOf(program.child().pid(), kStartBound);
    ASSERT_TRUE(window.has_value()) << "no window appeared; stderr: " << program.child().standardError();
    ASSERT_TRUE(server.waitForRequest(kStartBound).has_value()) << "the page sent nothing to 127.0.0.1:8080";

    expectCloseEndsProcess(x, *window, program.child());
}

TEST(Window, WithoutADisplayReportsOnStandardErrorAndExits101) {
    ChildProcess child(STOWBENCH_UI_EXECUTABLE, {}, {}, {"DISPLAY", "WAYLAND_DISPLAY"});
    const std::optional<int> status = child.waitForExit(kStartBound);
    ASSERT_TRUE(status.has_value()) << "the program did not end on its own";
    EXPECT_EQ(*status, 101);
    EXPECT_NE(child.standardError().find("cannot open display"), std::string::npos) << child.standardError();
}

}  // namespace
}  // namespace stowbench::testing
