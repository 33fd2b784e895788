// Stands in for the XDG desktop portal's Settings interface on a private
// session bus, as a desktop would offer it: answers the appearance
// color-scheme with the value given on the command line (0 no preference,
// 1 dark, 2 light) and announces each value read from standard input, one a
// line, as SettingChanged. Prints "ready" once it owns the portal's name and
// "changed" after each announcement.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

guint32 scheme = 0;
GDBusConnection* connection = nullptr;
GMainLoop* loop = nullptr;

void onMethodCall(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/, const char* /*interface*/,
                  const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer /*data*/) {
    const char* nameSpace = nullptr;
    const char* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &nameSpace, &key);
    if (std::strcmp(nameSpace, kAppearance) != 0 || std::strcmp(key, kColorScheme) != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                   "Requested setting not found");
        return;
    }
    GVariant* value = g_variant_new_uint32(scheme);
    // Read wraps the value once more than ReadOne does.
    if (std::strcmp(method, "Read") == 0) {
        value = g_variant_new_variant(value);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

GVariant* onGetProperty(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
                        const char* /*interface*/, const char* /*property*/, GError** /*error*/, gpointer /*data*/) {
    return g_variant_new_uint32(2);
}

const GDBusInterfaceVTable kVTable = {onMethodCall, onGetProperty, nullptr, {}};

void onBusAcquired(GDBusConnection* bus, const char* /*name*/, gpointer /*data*/) {
    connection = bus;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    g_dbus_connection_register_object(bus, kPath, info->interfaces[0], &kVTable, nullptr, nullptr, nullptr);
    g_dbus_node_info_unref(info);
}

void onNameAcquired(GDBusConnection* /*bus*/, const char* /*name*/, gpointer /*data*/) {
    std::puts("ready");
    std::fflush(stdout);
}

void onNameLost(GDBusConnection* /*bus*/, const char* /*name*/, gpointer /*data*/) {
    std::fputs("fake portal: no session bus or the name is taken\n", stderr);
    std::exit(1);
}

gboolean onInput(GIOChannel* channel, GIOCondition /*condition*/, gpointer /*data*/) {
    char* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
    }
    scheme = static_cast<guint32>(std::strtoul(line, nullptr, 10));
    g_free(line);
    g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, "SettingChanged",
                                  g_variant_new("(ssv)", kAppearance, kColorScheme, g_variant_new_uint32(scheme)),
                                  nullptr);
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    std::puts("changed");
    std::fflush(stdout);
    return G_SOURCE_CONTINUE;
}

gboolean onTerminate(gpointer /*data*/) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: e2e_fake_portal COLOR_SCHEME\n", stderr);
        return 2;
    }
    scheme = static_cast<guint32>(std::strtoul(argv[1], nullptr, 10));
    loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, onBusAcquired,
                   onNameAcquired, onNameLost, nullptr, nullptr);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onInput, nullptr);
    g_unix_signal_add(SIGTERM, onTerminate, nullptr);
    g_main_loop_run(loop);
    g_io_channel_unref(input);
    g_main_loop_unref(loop);
    return 0;
}
