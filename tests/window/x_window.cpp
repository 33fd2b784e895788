#include "x_window.hpp"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace stowbench::testing {

namespace {

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

std::optional<unsigned long> windowPid(Display* display, const Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &raw) != Success) {
        return std::nullopt;
    }
    const std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (type != XA_CARDINAL || format != 32 || count != 1) {
        return std::nullopt;
    }
    return *reinterpret_cast<unsigned long*>(data.get());
}

}  // namespace

XConnection::XConnection() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open the X display; run the window tests under xvfb-run");
    }
}

XConnection::~XConnection() { XCloseDisplay(display_); }

std::optional<Window> XConnection::findWindowOf(const pid_t pid) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    const std::unique_ptr<Window, XFreeDeleter> owned(children);
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) == 0 || attributes.map_state != IsViewable) {
            continue;
        }
        if (windowPid(display_, children[i]) == static_cast<unsigned long>(pid)) {
            return children[i];
        }
    }
    return std::nullopt;
}

std::optional<Window> XConnection::waitForWindowOf(const pid_t pid, const std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (auto window = findWindowOf(pid)) {
            return window;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string XConnection::title(const Window window) {
    XTextProperty property{};
    if (XGetWMName(display_, window, &property) == 0 || property.value == nullptr) {
        return {};
    }
    const std::unique_ptr<unsigned char, XFreeDeleter> owned(property.value);
    return {reinterpret_cast<const char*>(property.value), property.nitems};
}

XConnection::Size XConnection::clientSize(const Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        throw std::runtime_error("cannot read the window's attributes");
    }
    return {attributes.width, attributes.height};
}

std::vector<char> XConnection::pixels(const Window window) {
    const Size size = clientSize(window);
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(size.width),
                              static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        throw std::runtime_error("cannot capture the window's pixels");
    }
    std::vector<char> data(image->data, image->data + static_cast<std::ptrdiff_t>(image->bytes_per_line) * image->height);
    XDestroyImage(image);
    return data;
}

std::optional<std::vector<char>> XConnection::settledPixels(const Window window, const std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<char> previous = pixels(window);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::vector<char> current = pixels(window);
        if (current == previous) {
            return current;
        }
        previous = std::move(current);
    }
    return std::nullopt;
}

void XConnection::tryToZoomAndOpenDeveloperTools(const Window window) {
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor) == False) {
        throw std::runtime_error("the X server has no XTEST extension");
    }
    // With no window manager the keyboard follows the pointer.
    XWarpPointer(display_, None, window, 0, 0, 0, 0, 2, 2);
    const auto key = [this](const KeySym symbol, const bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), down ? True : False, CurrentTime);
    };
    const auto tap = [&key](const KeySym symbol) {
        key(symbol, true);
        key(symbol, false);
    };
    key(XK_Control_L, true);
    for (int i = 0; i < 3; ++i) {
        XTestFakeButtonEvent(display_, 4, True, CurrentTime);
        XTestFakeButtonEvent(display_, 4, False, CurrentTime);
    }
    tap(XK_plus);
    tap(XK_equal);
    tap(XK_KP_Add);
    tap(XK_minus);
    key(XK_Shift_L, true);
    tap(XK_I);
    key(XK_Shift_L, false);
    key(XK_Control_L, false);
    tap(XK_F12);
    XSync(display_, False);
}

void XConnection::requestClose(const Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

}  // namespace stowbench::testing
