#include "desktop_color_scheme.hpp"

#include <gtk/gtk.h>

#include <cstring>
#include <optional>

namespace stowbench {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr int kReadTimeoutMs = 5000;

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light. A
// change back to no preference gives GTK's own setting back.
constexpr guint32 kPreferDark = 1;
constexpr guint32 kPreferLight = 2;

// Takes ownership of value. Read wraps the setting in two variants, ReadOne
// and SettingChanged in one.
void applyColorScheme(GVariant* value) {
    while (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        const guint32 scheme = g_variant_get_uint32(value);
        GtkSettings* settings = gtk_settings_get_default();
        // GTK's own setting (settings.ini, the theme), kept from before the
        // first preference so that "no preference" can give it back.
        static std::optional<gboolean> ownSetting;
        if (!ownSetting) {
            gboolean own = FALSE;
            g_object_get(settings, "gtk-application-prefer-dark-theme", &own, nullptr);
            ownSetting = own;
        }
        const gboolean preferDark = scheme == kPreferDark ? TRUE : scheme == kPreferLight ? FALSE : *ownSetting;
        g_object_set(settings, "gtk-application-prefer-dark-theme", preferDark, nullptr);
    }
    g_variant_unref(value);
}

void onRead(GObject* bus, GAsyncResult* result, gpointer /*data*/) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply == nullptr) {
        // No portal, or one without the setting: the desktop states no preference.
        g_error_free(error);
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    applyColorScheme(value);
    g_variant_unref(reply);
}

void onSettingChanged(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/, const char* /*interface*/,
                      const char* /*signal*/, GVariant* parameters, gpointer /*data*/) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
        return;
    }
    const char* nameSpace = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &nameSpace, &key, &value);
    if (std::strcmp(nameSpace, kAppearance) == 0 && std::strcmp(key, kColorScheme) == 0) {
        applyColorScheme(value);
    } else {
        g_variant_unref(value);
    }
}

}  // namespace

void followDesktopColorScheme(GDBusConnection* sessionBus) {
    if (sessionBus == nullptr) {
        return;
    }
    // Subscribed for the life of the process, as the windows are.
    g_dbus_connection_signal_subscribe(sessionBus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath,
                                       kAppearance, G_DBUS_SIGNAL_FLAGS_NONE, onSettingChanged, nullptr, nullptr);
    g_dbus_connection_call(sessionBus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                           g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, nullptr, onRead, nullptr);
}

}  // namespace stowbench
