#include "run_platform.hpp"

#include "desktop_color_scheme.hpp"
#include "fatal_error.hpp"
#include "gobject_handle.hpp"
#include "main_window.hpp"
#include "web_context.hpp"
#include "window_icon.hpp"

#include <gtk/gtk.h>

#include <exception>
#include <optional>
#include <string>

namespace stowbench {

namespace {

// The window class (X11) and the app id (Wayland) are the identifier, so the
// desktop entry of that name matches the window.
void openDisplayAs(const AppIdentity& identity) {
    const std::string identifier(identity.identifier);
    g_set_prgname(identifier.c_str());
    // No arguments: the command line has no effect on the window. Opened here
    // rather than by GtkApplication, which would end the process on failure.
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        // Without a --display argument GDK reports no name: the one it tried
        // is then the environment's, which a user needs to see.
        const char* argumentName = gdk_get_display_arg_name();
        const char* name = argumentName != nullptr ? argumentName : g_getenv("DISPLAY");
        throw FatalStartupError(std::string("running the application failed: cannot open display ") +
                                (name != nullptr && *name != '\0' ? name : "(none set)"));
    }
    // After the display opened: opening it capitalises the class.
    gdk_set_program_class(identifier.c_str());
}

struct Launch {
    const AppContext& context;
    WebKitWebContext* webContext;
    std::optional<std::string> failure;
};

// GtkApplication calls this once; the windows keep the application running
// until the last one is gone.
void openStartupWindows(GtkApplication* application, gpointer data) {
    Launch& launch = *static_cast<Launch*>(data);
    followDesktopColorScheme(g_application_get_dbus_connection(G_APPLICATION(application)));
    try {
        for (const WindowDefinition& definition : launch.context.windows) {
            if (definition.create) {
                (void)openWindow(definition, launch.webContext, application);
            }
        }
    } catch (const std::exception& error) {
        // An exception must not cross GLib's C frames: carry it out of the loop.
        launch.failure = error.what();
        g_application_quit(G_APPLICATION(application));
    }
}

}  // namespace

int runPlatform(const AppContext& context) {
    openDisplayAs(context.identity);
    setDefaultWindowIcon(context);
    const GObjectHandle<WebKitWebContext> webContext = createWebContext(context);

    // Not unique: a second copy opens its own window instead of handing the
    // request to the first.
    const std::string identifier(context.identity.identifier);
    const GObjectHandle<GtkApplication> application(gtk_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE));
    Launch launch{.context = context, .webContext = webContext.get(), .failure = std::nullopt};
    g_signal_connect(application.get(), "activate", G_CALLBACK(openStartupWindows), &launch);
    const int status = g_application_run(G_APPLICATION(application.get()), 0, nullptr);
    if (launch.failure) {
        throw FatalStartupError(*launch.failure);
    }
    return status;
}

}  // namespace stowbench
