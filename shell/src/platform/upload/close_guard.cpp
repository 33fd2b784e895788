#include "close_guard.hpp"

namespace stowbench {

namespace {

enum Answer : int { kKeepUploading = 1, kQuit = 2 };

gboolean onDeleteEvent(GtkWidget* widget, GdkEvent* /*event*/, gpointer guardData) {
    const auto& guard = *static_cast<const CloseGuard*>(guardData);
    if (!guard.uploadRunning()) return FALSE;
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(widget), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "An upload is in progress. Quit and cancel it?");
    gtk_window_set_title(GTK_WINDOW(dialog), "Upload in progress");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Keep uploading", kKeepUploading, "_Quit", kQuit, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kKeepUploading);
    const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    if (answer != kQuit) return TRUE;
    guard.cancelUpload();
    return FALSE;
}

}  // namespace

void guardWindowClose(GtkWindow* window, const CloseGuard& guard) {
    g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), const_cast<CloseGuard*>(&guard));
}

}  // namespace stowbench
