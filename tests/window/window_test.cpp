// The real program in a real (virtual) X display: its window, the page it
// loads from the embedded table, and how it ends.

#include "child_process.hpp"
#include "recording_server.hpp"
#include "temporary_folder.hpp"
#include "x_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace stowbench::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartBound = 30s;  // generous: the first start warms WebKit's caches
constexpr auto kCloseBound = 2s;

class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& arguments = {}, std::vector<std::string> environment = {})
        : child_(STOWBENCH_UI_EXECUTABLE, arguments, withDataFolders(std::move(environment)), {}) {}

    ChildProcess& child() { return child_; }
    [[nodiscard]] const std::filesystem::path& dataHome() const { return dataHome_.path(); }

private:
    std::vector<std::string> withDataFolders(std::vector<std::string> environment) const {
        environment.push_back("XDG_DATA_HOME=" + dataHome_.path().string());
        environment.push_back("XDG_CACHE_HOME=" + cacheHome_.path().string());
        return environment;
    }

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
                                    << " s after WM_DELETE_WINDOW"
                                    << (child.exitedBySignal() ? " (killed by a signal)" : "");
    EXPECT_EQ(*status, 0) << child.standardError();
    ::testing::Test::RecordProperty("close_ms", std::to_string(took.count()));
}

TEST(Window, OpensTitledAtSizeLoadsThePageAndClosesWithZero) {
    RecordingServer server(/*holdAnswers=*/false);
    // Arguments, GTK's own included, have no effect; after "--" not even
    // --help does.
    RunningProgram program({"--display=:12345", "--help=me", "anything.deb", "--", "--help"});
    XConnection x;

    const std::optional<Window> window = x.waitForWindowOf(program.child().pid(), kStartBound);
    ASSERT_TRUE(window.has_value()) << "no window appeared; stderr: " << program.child().standardError();
    EXPECT_EQ(x.title(*window), "Stowbench UI");
    // The identifier, so the desktop entry of that name matches the window;
    // outside an installation the icon is the one built into the program.
    EXPECT_EQ(x.windowClass(*window), "com.hovar.stowbenchui.com.hovar.stowbenchui");
    EXPECT_EQ(x.iconSides(*window), std::vector<unsigned long>{128});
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
    // The web view's profile, local storage included, lives under the
    // identifier in the user's data folder.
    EXPECT_TRUE(std::filesystem::is_directory(program.dataHome() / "com.hovar.stowbenchui"));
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

TEST(Window, CtrlWheelAndZoomKeysDoNotZoomAndDeveloperToolsStayShut) {
    RecordingServer server(/*holdAnswers=*/false);
    // Under Xvfb the web view's DMA-BUF output never reaches the X window's
    // pixels; its shared-memory path does, so the capture shows the page.
    RunningProgram program({}, {"WEBKIT_DISABLE_DMABUF_RENDERER=1"});
    XConnection x;

    const std::optional<Window> window = x.waitForWindowOf(program.child().pid(), kStartBound);
    ASSERT_TRUE(window.has_value()) << "no window appeared; stderr: " << program.child().standardError();
    ASSERT_TRUE(server.waitForRequest(kStartBound).has_value()) << "the page sent nothing to 127.0.0.1:8080";
    const std::optional<std::vector<char>> before = x.settledPixels(*window, kStartBound);
    ASSERT_TRUE(before.has_value()) << "the page never stopped changing";

    // The wheel turns up at the top of the page, so only a zoom (or a docked
    // inspector) could change what is shown.
    x.tryToZoomAndOpenDeveloperTools(*window);
    const std::optional<std::vector<char>> after = x.settledPixels(*window, kStartBound);
    ASSERT_TRUE(after.has_value()) << "the page never stopped changing";
    EXPECT_TRUE(*before == *after) << "the page looks different after Ctrl+wheel, Ctrl+plus/minus and F12";
    EXPECT_EQ(x.waitForWindowOf(program.child().pid(), kStartBound), window) << "still the one window";

    expectCloseEndsProcess(x, *window, program.child());
}

TEST(Window, AFileDroppedOutsideTheDropZoneLeavesThePageInPlace) {
    RecordingServer server(/*holdAnswers=*/false);
    RunningProgram program({}, {"WEBKIT_DISABLE_DMABUF_RENDERER=1"});  // see the zoom test
    XConnection x;
    const TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / "notes.txt";
    std::ofstream(file) << "THIS FILE MUST NOT REPLACE THE PAGE\n";

    const std::optional<Window> window = x.waitForWindowOf(program.child().pid(), kStartBound);
    ASSERT_TRUE(window.has_value()) << "no window appeared; stderr: " << program.child().standardError();
    ASSERT_TRUE(server.waitForRequest(kStartBound).has_value()) << "the page sent nothing to 127.0.0.1:8080";
    const std::optional<std::vector<char>> before = x.settledPixels(*window, kStartBound);
    ASSERT_TRUE(before.has_value()) << "the page never stopped changing";

    // Near the top right corner: page background, far from the drop zone.
    ASSERT_TRUE(x.dropFile(*window, 960, 20, "file://" + file.string(), kStartBound)) << "the drop never finished";
    const std::optional<std::vector<char>> after = x.settledPixels(*window, kStartBound);
    ASSERT_TRUE(after.has_value()) << "the page never stopped changing";
    EXPECT_TRUE(*before == *after) << "the window shows something else after the drop";

    expectCloseEndsProcess(x, *window, program.child());
}

TEST(Window, ASecondCopyOpensItsOwnWindowAndOutlivesTheFirst) {
    RecordingServer server(/*holdAnswers=*/false);
    // Both copies share one data folder, as two starts by one user do.
    const TemporaryFolder dataHome;
    const TemporaryFolder cacheHome;
    const std::vector<std::string> environment{"XDG_DATA_HOME=" + dataHome.path().string(),
                                               "XDG_CACHE_HOME=" + cacheHome.path().string()};
    ChildProcess first(STOWBENCH_UI_EXECUTABLE, {}, environment, {});
    XConnection x;
    const std::optional<Window> firstWindow = x.waitForWindowOf(first.pid(), kStartBound);
    ASSERT_TRUE(firstWindow.has_value()) << "no first window; stderr: " << first.standardError();

    ChildProcess second(STOWBENCH_UI_EXECUTABLE, {}, environment, {});
    const std::optional<Window> secondWindow = x.waitForWindowOf(second.pid(), kStartBound);
    ASSERT_TRUE(secondWindow.has_value()) << "no second window; stderr: " << second.standardError();
    EXPECT_NE(*firstWindow, *secondWindow);

    expectCloseEndsProcess(x, *firstWindow, first);
    EXPECT_EQ(x.waitForWindowOf(second.pid(), kStartBound), secondWindow) << "the second window went with the first";
    EXPECT_FALSE(second.waitForExit(std::chrono::milliseconds(0)).has_value()) << "the second copy ended too";
    expectCloseEndsProcess(x, *secondWindow, second);
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputWithoutADisplay) {
    struct Case {
        std::vector<std::string> arguments;
        std::string expectedStart;
    };
    const Case cases[] = {
        {{"--version"}, "stowbench-ui " STOWBENCH_VERSION "\n"},
        {{"package.deb", "--version", "--help"}, "stowbench-ui " STOWBENCH_VERSION "\n"},
        {{"--help"}, "Usage: stowbench-ui "},
        {{"-h"}, "Usage: stowbench-ui "},
        {{"--display=:0", "--help", "--version"}, "Usage: stowbench-ui "},
    };
    for (const Case& c : cases) {
        ChildProcess child(STOWBENCH_UI_EXECUTABLE, c.arguments, {}, {"DISPLAY", "WAYLAND_DISPLAY"});
        const std::optional<int> status = child.waitForExit(kStartBound);
        ASSERT_TRUE(status.has_value()) << "the program did not end on its own for " << c.arguments.front();
        EXPECT_EQ(*status, 0) << child.standardError();
        EXPECT_TRUE(child.standardOutput().starts_with(c.expectedStart)) << child.standardOutput();
        EXPECT_EQ(child.standardError(), "");
    }
}

TEST(Window, WithoutADisplayReportsOnStandardErrorAndExits101) {
    ChildProcess child(STOWBENCH_UI_EXECUTABLE, {}, {}, {"DISPLAY", "WAYLAND_DISPLAY"});
    const std::optional<int> status = child.waitForExit(kStartBound);
    ASSERT_TRUE(status.has_value()) << "the program did not end on its own";
    EXPECT_EQ(*status, 101);
    EXPECT_NE(child.standardError().find("cannot open display"), std::string::npos) << child.standardError();
}

}  // namespace
}  // namespace stowbench::test
