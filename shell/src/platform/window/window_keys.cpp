#include "window_keys.hpp"

#include <vector>

namespace stowbench {

namespace {

void closeEveryWindow(GtkWindow* window) {
    GtkApplication* application = gtk_window_get_application(window);
    if (application == nullptr) {
        gtk_window_close(window);
        return;
    }
    // Closing changes the application's list: walk a copy.
    std::vector<GtkWindow*> windows;
    for (GList* node = gtk_application_get_windows(application); node != nullptr; node = node->next) {
        windows.push_back(GTK_WINDOW(node->data));
    }
    for (GtkWindow* each : windows) {
        gtk_window_close(each);
    }
}

// Runs before the window hands the key to the page, so the page cannot keep it.
gboolean onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer /*data*/) {
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) {
        return FALSE;
    }
    switch (gdk_keyval_to_lower(event->keyval)) {
        case GDK_KEY_w:
            gtk_window_close(GTK_WINDOW(widget));
            return TRUE;
        case GDK_KEY_q:
            closeEveryWindow(GTK_WINDOW(widget));
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void answerWindowKeys(GtkWindow* window) {
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), nullptr);
}

}  // namespace stowbench
