#pragma once
// Looks at the program's window from outside, the way a window manager
// would: through the X server.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

// Xlib's headers define macros (None, Status, ...) that clash with other
// code, so they stay in the .cpp file.
struct _XDisplay;

namespace stowbench::testing {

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
    struct Size {
        int width;
        int height;
    };
    [[nodiscard]] Size clientSize(Window window);

    // Asks the window to close as a window manager does: a WM_PROTOCOLS
    // client message carrying WM_DELETE_WINDOW.
    void requestClose(Window window);

private:
    [[nodiscard]] std::optional<Window> findWindowOf(pid_t pid);
    _XDisplay* display_;
};

}  // namespace stowbench::testing
