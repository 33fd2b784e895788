#pragma once
// The D-Bus session bus the Secret Service is asked on. Where there is
// none, libsecret has GIO try to reach or start one (dbus-launch) again at
// every call, which every request of the window would pay. So the first
// failure to connect is kept for the process and said again at once.
// Only that failure: a bus without a Secret Service, a locked keyring or a
// missing entry is asked afresh each time.

#include "result.hpp"

#include <memory>

// GIO's connection type, so this header needs no GLib.
struct _GDBusConnection;

namespace stowbench {

// The session bus held while the keyring is asked, so libsecret's calls
// find the same connection rather than making one of their own.
class SessionBusHold {
public:
    struct Release {
        void operator()(_GDBusConnection* connection) const;
    };
    explicit SessionBusHold(_GDBusConnection* connection) : connection_(connection) {}

private:
    std::unique_ptr<_GDBusConnection, Release> connection_;
};

// The session bus, or why it cannot be reached.
[[nodiscard]] Result<SessionBusHold> holdSessionBus();

}  // namespace stowbench
