#include "close_guard.hpp"

namespace stowbench {

namespace {

enum Answer : int { kKeepUploading = 1, kQuit = 2, kUploadEnded = 3 };

gboolean onDeleteEvent(GtkWidget* widget, GdkEvent* /*event*/, gpointer guardData) {
    auto& guard = *static_cast<CloseGuard*>(guardData);
    if (guard.openQuestion != nullptr) return TRUE;  // already asking
    if (!guard.uploadRunning()) return FALSE;
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(widget), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "An upload is in progress. Quit and cancel it?");
    gtk_window_set_title(GTK_WINDOW(dialog), "Upload in progress");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Keep uploading", kKeepUploading, "_Quit", kQuit, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kKeepUploading);
    guard.openQuestion = GTK_DIALOG(dialog);
    const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
    guard.openQuestion = nullptr;
    gtk_widget_destroy(dialog);
    if (answer == kUploadEnded) return FALSE;  // nothing left to cancel: close as asked
    if (answer != kQuit) return TRUE;
    guard.cancelUpload();
    return FALSE;
}

}  // namespace

void guardWindowClose(GtkWindow* window, CloseGuard& guard) {
    g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), &guard);
}

void uploadEnded(CloseGuard& guard) {
    if (guard.openQuestion != nullptr) gtk_dialog_response(guard.openQuestion, kUploadEnded);
}

}  // namespace stowbench
