#pragma once

#include <gio/gio.h>

namespace stowbench {

// Makes the web views follow the desktop's light or dark preference as the
// XDG settings portal tells it (org.freedesktop.appearance color-scheme), at
// start and whenever it changes. WebKitGTK takes prefers-color-scheme from
// GTK's gtk-application-prefer-dark-theme setting (or a theme name ending in
// "-dark" or ":dark") but does not ask the portal itself, so a desktop that
// prefers dark with a light-named theme left the page light. Does nothing
// without a session bus or a portal.
void followDesktopColorScheme(GDBusConnection* sessionBus);

}  // namespace stowbench
