/*
 * Holds back a window's close while transfers are pending. The delete-event handler counts them
 * through the guard's callbacks and runs a modal dialog; gtk_dialog_run keeps the main loop
 * turning, so transfers go on meanwhile and transfersChanged can update or answer that same dialog
 * through openQuestion. Returning TRUE from the handler keeps the window, FALSE lets GTK destroy
 * it.
 */
#include "close_guard.hpp"

#include "upload_notices.hpp"

#include <memory>

namespace stowbench {

namespace {

constexpr const char* kGuardKey = "stowbench-close-guard";

// Positive, because GTK's own responses are negative: Escape or the dialog's close button gives
// one of those, which onDeleteEvent treats like kKeepGoing.
enum Answer : int { kKeepGoing = 1, kQuit = 2, kTransfersEnded = 3 };

// A callback that no bridge has set counts as nothing pending.
std::size_t countOf(const std::function<std::size_t()>& pending) { return pending ? pending() : 0; }

CloseQuestion questionNow(const CloseGuard& guard) {
    return closeQuestionFor(countOf(guard.pendingUploads), countOf(guard.pendingDownloads));
}

gboolean onDeleteEvent(GtkWidget* widget, GdkEvent* /*event*/, gpointer guardData) {
    auto& guard = *static_cast<CloseGuard*>(guardData);
    if (guard.openQuestion != nullptr) return TRUE;  // already asking
    const std::size_t uploads = countOf(guard.pendingUploads);
    const std::size_t downloads = countOf(guard.pendingDownloads);
    if (uploads == 0 && downloads == 0) return FALSE;
    const CloseQuestion question = closeQuestionFor(uploads, downloads);
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(widget), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", question.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), question.keepLabel.c_str(), kKeepGoing, "_Quit", kQuit, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kKeepGoing);
    guard.openQuestion = GTK_DIALOG(dialog);
    const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
    guard.openQuestion = nullptr;
    gtk_widget_destroy(dialog);
    if (answer == kTransfersEnded) return FALSE;  // nothing left to cancel: close as asked
    if (answer != kQuit) return TRUE;
    // openQuestion is already null here, so a transfersChanged call set off by the cancelling
    // returns at once.
    if (guard.cancelUploads) guard.cancelUploads();
    if (guard.cancelDownloads) guard.cancelDownloads();
    return FALSE;
}

void destroyGuard(gpointer guard) { std::unique_ptr<CloseGuard>(static_cast<CloseGuard*>(guard)); }

}  // namespace

CloseGuard& closeGuardOf(GtkWindow* window) {
    if (auto* guard = static_cast<CloseGuard*>(g_object_get_data(G_OBJECT(window), kGuardKey))) return *guard;
    auto guard = std::make_unique<CloseGuard>();
    g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), guard.get());
    // Taken before release() empties the pointer; the guard itself stays where it is, owned by the
    // window from then on.
    CloseGuard& kept = *guard;
    g_object_set_data_full(G_OBJECT(window), kGuardKey, guard.release(), destroyGuard);
    return kept;
}

void transfersChanged(CloseGuard& guard) {
    if (guard.openQuestion == nullptr) return;
    if (countOf(guard.pendingUploads) == 0 && countOf(guard.pendingDownloads) == 0) {
        // This only ends gtk_dialog_run; onDeleteEvent then clears openQuestion and destroys the
        // dialog.
        gtk_dialog_response(guard.openQuestion, kTransfersEnded);
        return;
    }
    const CloseQuestion question = questionNow(guard);
    g_object_set(guard.openQuestion, "text", question.text.c_str(), nullptr);
    gtk_window_set_title(GTK_WINDOW(guard.openQuestion), question.title.c_str());
    if (GtkWidget* keep = gtk_dialog_get_widget_for_response(guard.openQuestion, kKeepGoing)) {
        gtk_button_set_label(GTK_BUTTON(keep), question.keepLabel.c_str());
    }
}

}  // namespace stowbench
