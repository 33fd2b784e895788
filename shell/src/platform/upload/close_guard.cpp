/*
 * Holds back a window's delete-event while uploads are pending, by running a modal question inside
 * the handler. gtk_dialog_run spins a nested main loop, so events are still handled and
 * uploadsChanged can reword or answer the question through the shared openQuestion pointer.
 * Returning TRUE keeps the window open; FALSE lets the close go on.
 */
#include "close_guard.hpp"

#include "upload_notices.hpp"

namespace stowbench {

namespace {

enum Answer : int { kKeepUploading = 1, kQuit = 2, kUploadEnded = 3 };

gboolean onDeleteEvent(GtkWidget* widget, GdkEvent* /*event*/, gpointer guardData) {
    auto& guard = *static_cast<CloseGuard*>(guardData);
    if (guard.openQuestion != nullptr) return TRUE;  // already asking
    const std::size_t pending = guard.pendingUploads();
    if (pending == 0) return FALSE;
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(widget), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", closeQuestionText(pending).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Upload in progress");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Keep uploading", kKeepUploading, "_Quit", kQuit, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kKeepUploading);
    guard.openQuestion = GTK_DIALOG(dialog);
    const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
    // Cleared before the dialog is destroyed, so uploadsChanged never reaches a dead widget.
    guard.openQuestion = nullptr;
    gtk_widget_destroy(dialog);
    if (answer == kUploadEnded) return FALSE;  // nothing left to cancel: close as asked
    // Escape or closing the dialog gives a negative GTK response, which counts as keeping the
    // uploads.
    if (answer != kQuit) return TRUE;
    guard.cancelUploads();
    return FALSE;
}

}  // namespace

void guardWindowClose(GtkWindow* window, CloseGuard& guard) {
    g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), &guard);
}

void uploadsChanged(CloseGuard& guard) {
    if (guard.openQuestion == nullptr) return;
    const std::size_t pending = guard.pendingUploads();
    if (pending == 0) {
        // Ends the gtk_dialog_run in onDeleteEvent, which then returns FALSE without calling
        // cancelUploads.
        gtk_dialog_response(guard.openQuestion, kUploadEnded);
        return;
    }
    g_object_set(guard.openQuestion, "text", closeQuestionText(pending).c_str(), nullptr);
}

}  // namespace stowbench
