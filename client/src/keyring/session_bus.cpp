#include "session_bus.hpp"

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>

namespace stowbench {

namespace {

// Why the bus could not be reached, once it could not.
struct Unreachable {
    std::mutex mutex;
    std::optional<std::string> reason;
};

Unreachable& unreachable() {
    static Unreachable state;
    return state;
}

}  // namespace

void SessionBusHold::Release::operator()(_GDBusConnection* connection) const { g_object_unref(connection); }

Result<SessionBusHold> holdSessionBus() {
    Unreachable& state = unreachable();
    {
        const std::scoped_lock lock(state.mutex);
        if (state.reason) return Failure{*state.reason};
    }
    // Asked here rather than told from libsecret's error: a bus that could
    // not be reached comes back as GIO's error, whose domain and code vary
    // with the cause (G_IO_ERROR_NOT_FOUND for a socket that is gone,
    // G_IO_ERROR_FAILED without $DISPLAY, G_SPAWN_ERROR when dbus-launch is
    // missing, G_SPAWN_EXIT_ERROR when it fails, a broken pipe when no bus
    // answers on the socket) and overlap other I/O failures.
    GError* error = nullptr;
    GDBusConnection* const connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (connection != nullptr) return SessionBusHold(connection);
    const std::string reason =
        std::string("no D-Bus session bus to reach it on: ") + (error != nullptr ? error->message : "no reason given");
    if (error != nullptr) g_error_free(error);
    const std::scoped_lock lock(state.mutex);
    state.reason = reason;
    return Failure{reason};
}

}  // namespace stowbench
