#pragma once
// Looks at the program's window from outside, the way a window manager
// would: through the X server.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Xlib's headers define macros (None, Status, ...) that clash with other
// code, so they stay in the .cpp file.
struct _XDisplay;

namespace stowbench::test {

using Window = unsigned long;  // an X window id

class XConnection {
public:
    XConnection();  // the display named by DISPLAY; throws when there is none
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // The mapped top-level window whose _NET_WM_PID is pid, once it appears
    // within the bound.
    [[nodiscard]] std::optional<Window> waitForWindowOf(pid_t pid, std::chrono::milliseconds bound);

    [[nodiscard]] std::string title(Window window);
    // WM_CLASS as "instance.class", the name a desktop entry is matched by.
    [[nodiscard]] std::string windowClass(Window window);
    // The side of each image in _NET_WM_ICON, the icon a taskbar shows.
    [[nodiscard]] std::vector<unsigned long> iconSides(Window window);
    struct Size {
        int width;
        int height;
    };
    [[nodiscard]] Size clientSize(Window window);

    // The window's pixels (less the scroll bar strip) once they have stayed the same for a quiet period
    // (the page has stopped changing), within the bound; nothing if they
    // never settle.
    [[nodiscard]] std::optional<std::vector<char>> settledPixels(Window window, std::chrono::milliseconds bound);

    // Real input through the XTEST extension, pointer at the window's top
    // left corner: Ctrl with the wheel turned up, Ctrl with +, = and -, then
    // the usual developer-tools keys (F12, Ctrl+Shift+I).
    void tryToZoomAndOpenDeveloperTools(Window window);

    // Drags a file in from outside, as a file manager does over the XDND
    // protocol, and drops it at (x, y) in the window. True once the window
    // has taken the drop and said it is finished, within the bound.
    [[nodiscard]] bool dropFile(Window window, int x, int y, const std::string& fileUri,
                                std::chrono::milliseconds bound);

    // Asks the window to close as a window manager does: a WM_PROTOCOLS
    // client message carrying WM_DELETE_WINDOW.
    void requestClose(Window window);

private:
    [[nodiscard]] std::optional<Window> findWindowOf(pid_t pid);
    [[nodiscard]] std::vector<char> pixels(Window window);
    _XDisplay* display_;
};

}  // namespace stowbench::test
