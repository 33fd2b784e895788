/*
 * Opens the windows the context defines and runs the GTK main loop until the last of them is
 * destroyed. The display is opened first, then the icon and web context that the windows use; both
 * stay alive in runPlatform() until the loop has ended. A counter of open windows, shared with the
 * destroy signal, decides when to quit.
 */
#include "../fatal_error.hpp"
#include "gobject_handle.hpp"
#include "main_window.hpp"
#include "platform.hpp"
#include "web_context.hpp"

#include <gtk/gtk.h>

#include <string>

namespace stowbench {

namespace {

void openDisplay() {
    // No arguments: the command line has no effect on the program.
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        const char* name = gdk_get_display_arg_name();
        throw FatalStartupError(std::string("running the application failed: cannot open display ") +
                                (name != nullptr && *name != '\0' ? name : "(none set)"));
    }
}

GObjectHandle<GdkPixbuf> iconPixbuf(const AppContext& context) {
    // Borrows the pixels: they live in the executable for the whole run.
    return GObjectHandle<GdkPixbuf>(gdk_pixbuf_new_from_data(context.defaultIcon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                             kDefaultIconSide, kDefaultIconSide, kDefaultIconSide * 4,
                                                             nullptr, nullptr));
}

void quitWhenLastWindowGone(GtkWidget* /*window*/, gpointer counter) {
    int& open = *static_cast<int*>(counter);
    if (--open == 0) {
        gtk_main_quit();
    }
}

}  // namespace

int runPlatform(const AppContext& context) {
    openDisplay();
    const GObjectHandle<GdkPixbuf> icon = iconPixbuf(context);
    const GObjectHandle<WebKitWebContext> webContext = createWebContext(context);

    int openWindows = 0;
    for (const WindowDefinition& definition : context.windows) {
        if (!definition.create) {
            continue;
        }
        GtkWindow* window = openWindow(definition, webContext.get(), icon.get());
        ++openWindows;
        // The counter is a local, but its address stays valid: this function does not return
        // before the loop ends.
        g_signal_connect(window, "destroy", G_CALLBACK(quitWhenLastWindowGone), &openWindows);
    }
    // With no window there is no destroy signal to end the loop, so it is not entered.
    if (openWindows == 0) {
        return 0;
    }
    gtk_main();
    return 0;
}

}  // namespace stowbench
