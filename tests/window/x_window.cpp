/*
 * Drives another program's window through Xlib, as a user and a window manager would. A window is
 * first found by its process id; its properties and pixels are then read, or input, drag-and-drop
 * and close messages are sent to it. All methods share the one display connection, opened in the
 * constructor and closed in the destructor. Effects in the other program arrive asynchronously, so
 * the waiting methods poll or read events up to a deadline and report a timeout as an empty or
 * false result.
 */
#include "x_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace stowbench::test {

namespace {

// Memory handed out by Xlib must be returned with XFree and not with delete; this lets unique_ptr
// do so on every return path.
struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

// A CARDINAL property of up to maxItems 32-bit items (Xlib hands each over
// as a long); empty when the window has none or it has another type.
std::vector<unsigned long> cardinals(Display* display, const Window window, const char* name, const long maxItems) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    // A missing property still yields Success, with type None and no items, so the type check
    // further down is what catches it.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, maxItems, False, XA_CARDINAL, &type,
                           &format, &count, &remaining, &raw) != Success) {
        return {};
    }
    const std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (type != XA_CARDINAL || format != 32) {
        return {};
    }
    const auto* items = reinterpret_cast<const unsigned long*>(data.get());
    return {items, items + count};
}

// Empty when the property is absent. An empty optional never equals a pid, so findWindowOf passes
// over such windows.
std::optional<unsigned long> windowPid(Display* display, const Window window) {
    const std::vector<unsigned long> pid = cardinals(display, window, "_NET_WM_PID", 1);
    return pid.size() == 1 ? std::optional(pid.front()) : std::nullopt;
}

}  // namespace

namespace {

// Windows come and go while the tree is walked (the web view's own helper
// windows, a closing program); a request about one that just vanished is
// answered with an error, which Xlib's default handler would turn into an
// exit of the test. Those answers count as "no such window" instead.
int ignoreVanishedWindows(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

}  // namespace

XConnection::XConnection() : display_(XOpenDisplay(nullptr)) {
    // Xlib keeps one error handler for the whole process, so this one applies to other connections
    // in the test process too.
    XSetErrorHandler(ignoreVanishedWindows);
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
    // Only the root's direct children are examined, which is where top-level windows sit when no
    // window manager puts them inside frames of its own.
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    const std::unique_ptr<Window, XFreeDeleter> owned(children);
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // A window that is created but not yet mapped is skipped, so callers that wait get one
        // that is viewable.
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
        // The search comes before the deadline check, so even a bound of zero looks once.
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
    // The bytes are returned as stored in the property, with no conversion from its encoding.
    return {reinterpret_cast<const char*>(property.value), property.nitems};
}

std::string XConnection::windowClass(const Window window) {
    XClassHint hint{};
    if (XGetClassHint(display_, window, &hint) == 0) {
        return {};
    }
    // Xlib allocates the two strings separately, so each needs its own XFree. A name "a" and a
    // class "B" give "a.B"; a null part becomes empty.
    const std::unique_ptr<char, XFreeDeleter> name(hint.res_name);
    const std::unique_ptr<char, XFreeDeleter> className(hint.res_class);
    return std::string(name ? name.get() : "") + "." + (className ? className.get() : "");
}

std::vector<unsigned long> XConnection::iconSides(const Window window) {
    // Each image: width, height, then its pixels.
    const std::vector<unsigned long> items = cardinals(display_, window, "_NET_WM_ICON", 1L << 24);
    std::vector<unsigned long> sides;
    // One 128 by 128 icon takes 2 + 128 * 128 = 16386 items: the loop records 128, moves on to
    // index 16386 and stops at the end. An image that is not square also ends the walk.
    for (std::size_t at = 0; at + 2 <= items.size() && items[at] == items[at + 1];) {
        sides.push_back(items[at]);
        at += 2 + items[at] * items[at + 1];
    }
    return sides;
}

XConnection::Size XConnection::clientSize(const Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        throw std::runtime_error("cannot read the window's attributes");
    }
    return {attributes.width, attributes.height};
}

std::vector<char> XConnection::pixels(const Window window) {
    // The overlay scroll bar at the right edge fades in on pointer motion and
    // out again later; it says nothing about the page, so it is left out.
    constexpr int kScrollBarStrip = 24;
    const Size size = clientSize(window);
    if (size.width <= kScrollBarStrip) {
        throw std::runtime_error("the window is too narrow to capture");
    }
    // For a client area 980 wide, this captures the left 956 columns at full height.
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(size.width - kScrollBarStrip),
                              static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        throw std::runtime_error("cannot capture the window's pixels");
    }
    // The copy is the raw image, including any padding at the end of a row, so it suits comparing
    // captures of the same window rather than reading colours.
    std::vector<char> data(image->data,
                           image->data + static_cast<std::ptrdiff_t>(image->bytes_per_line) * image->height);
    // This frees the pixel buffer together with the image, so the copy has to be made first.
    XDestroyImage(image);
    return data;
}

std::optional<std::vector<char>> XConnection::settledPixels(const Window window,
                                                            const std::chrono::milliseconds bound) {
    // A navigation or a zoom takes a few hundred milliseconds to show, so
    // "settled" means unchanged for a whole quiet period.
    constexpr auto kQuietPeriod = std::chrono::milliseconds(1500);
    constexpr auto kInterval = std::chrono::milliseconds(100);
    // The bound must cover both the time the page keeps changing and the quiet period after it.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<char> previous = pixels(window);
    auto unchangedSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kInterval);
        std::vector<char> current = pixels(window);
        const auto now = std::chrono::steady_clock::now();
        // Each difference restarts the quiet period: if the last change is seen after 400 ms, the
        // capture is returned at about 1900 ms.
        if (current != previous) {
            previous = std::move(current);
            unchangedSince = now;
        } else if (now - unchangedSince >= kQuietPeriod) {
            return current;
        }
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
    // XTEST presses physical keys, so a symbol is mapped to its key code and no Shift is implied.
    // On a layout where plus and equal share a key, both taps press that same key.
    const auto key = [this](const KeySym symbol, const bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), down ? True : False, CurrentTime);
    };
    const auto tap = [&key](const KeySym symbol) {
        key(symbol, true);
        key(symbol, false);
    };
    // Control stays down for the wheel turns and the key taps until its release further down; F12
    // is tapped without it.
    key(XK_Control_L, true);
    for (int i = 0; i < 3; ++i) {
        // X reports the wheel as buttons: a press and release of button 4 is one notch up.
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
    // Waits until the X server has processed the input, not until the program has reacted, so
    // callers still need settledPixels before comparing.
    XSync(display_, False);
}

namespace {

// With an empty event mask the X server delivers the event to the client that created the window.
// The flush matters because the message could otherwise wait in Xlib's output buffer.
void sendClientMessage(Display* display, const Window to, const Atom type, const std::array<long, 5>& data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    XSendEvent(display, to, False, NoEventMask, &event);
    XFlush(display);
}

// The next event for the drag source, waiting at most until the deadline.
std::optional<XEvent> nextEvent(Display* display, const std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Xlib may already have read events into its own queue, where poll on the socket would not
        // see them, so the queue is checked before sleeping.
        if (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            return event;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        // The result is not needed: after a timeout or an early wake-up the loop checks the queue
        // and the remaining time again.
        poll(&connection, 1, static_cast<int>(left.count()));
    }
}

}  // namespace

// Plays the source side of an XDND drag: announce the data type, send the position, drop once the
// window accepts, serve the data on request and wait for the finish message. Returns false on a
// refusal or when the bound runs out.
bool XConnection::dropFile(const Window window, const int x, const int y, const std::string& fileUri,
                           const std::chrono::milliseconds bound) {
    const auto atom = [this](const char* name) { return XInternAtom(display_, name, False); };
    const Atom uriList = atom("text/uri-list");
    const Atom selection = atom("XdndSelection");
    const Window source = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    // The window id is carried as a pointer value that is never dereferenced, only so that the
    // deleter destroys the source window on every return.
    const std::unique_ptr<void, std::function<void(void*)>> destroySource(
        reinterpret_cast<void*>(source), [this, source](void*) { XDestroyWindow(display_, source); });
    // The source must own the selection before the drag is announced, because the target fetches
    // the dragged data through it.
    XSetSelectionOwner(display_, selection, source, CurrentTime);

    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    // XdndPosition carries root coordinates, so the point inside the window is translated first.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);

    const long from = static_cast<long>(source);
    // The top byte holds protocol version 5. The lowest bit stays clear, which says that the
    // offered types are all listed in this message.
    sendClientMessage(display_, window, atom("XdndEnter"), {from, 5L << 24, static_cast<long>(uriList), 0, 0});
    // Both coordinates share one item, x in the upper half: a root position of 960, 20 becomes 960
    // * 65536 + 20 = 62914580.
    sendClientMessage(
        display_, window, atom("XdndPosition"),
        {from, 0, (static_cast<long>(rootX) << 16) | rootY, CurrentTime, static_cast<long>(atom("XdndActionCopy"))});

    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool dropped = false;
    while (auto event = nextEvent(display_, deadline)) {
        // The window may send several status messages; the dropped flag ensures that only the
        // first accepting one triggers a drop.
        if (event->type == ClientMessage && event->xclient.message_type == atom("XdndStatus") && !dropped) {
            if ((event->xclient.data.l[1] & 1) == 0) {
                return false;  // the window refuses the drag
            }
            sendClientMessage(display_, window, atom("XdndDrop"), {from, 0, CurrentTime, 0, 0});
            dropped = true;
        } else if (event->type == SelectionRequest) {
            // The window asks for the dragged data: hand over the file's URI.
            const XSelectionRequestEvent& request = event->xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // None tells the requestor that the conversion was refused, and it stays so for any
            // target other than the URI list.
            reply.xselection.property = None;
            if (request.target == uriList) {
                const std::string data = fileUri + "\r\n";
                // The data must be in the property before the notification goes out, since the
                // requestor reads it on receiving that event.
                XChangeProperty(display_, request.requestor, request.property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
                reply.xselection.property = request.property;
            }
            XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
            XFlush(display_);
        } else if (event->type == ClientMessage && event->xclient.message_type == atom("XdndFinished")) {
            // A finish message that arrives before the drop was sent counts as a failure.
            return dropped;
        }
    }
    return false;
}

// Asks the program to close its window and does not force it, so the program runs its own
// shutdown. The flush is needed because callers then wait on the process and may make no further X
// call that would send the message.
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

}  // namespace stowbench::test
