/*
 * Shows a native save dialog without blocking and hands the chosen path to a callback. The dialog
 * and the callback travel together in one heap object, which askWhereToSave() gives to the
 * response signal and onResponse() takes back and frees.
 */
#include "save_dialog.hpp"

#include "gobject_handle.hpp"

#include <memory>

namespace stowbench {

namespace {

// One open dialog, freed with its answer.
struct SaveQuestion {
    GObjectHandle<GtkFileChooserNative> dialog;
    SaveAnswer answer;
};

void onResponse(GtkNativeDialog* /*dialog*/, const gint response, gpointer data) {
    // Takes ownership back from the signal, so the dialog is released after the answer has run.
    const std::unique_ptr<SaveQuestion> question(static_cast<SaveQuestion*>(data));
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        const GCharHandle path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(question->dialog.get())));
        // A choice without a local file name yields no path and counts as declined.
        if (path) chosen = std::filesystem::path(path.get());
    }
    question->answer(std::move(chosen));
}

}  // namespace

void askWhereToSave(GtkWindow* window, const std::string& suggestedName, SaveAnswer answer) {
    auto question = std::make_unique<SaveQuestion>(
        SaveQuestion{.dialog = GObjectHandle<GtkFileChooserNative>(gtk_file_chooser_native_new(
                         "Save Package", window, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel")),
                     .answer = std::move(answer)});
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(question->dialog.get());
    // GTK asks before an existing file is chosen, so the answer needs no such check.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // Where a browser would put it; the dialog's own choice when the desktop
    // names no download folder.
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        downloads != nullptr && g_file_test(downloads, G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, downloads);
    }
    gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(question->dialog.get());
    gtk_native_dialog_set_modal(dialog, TRUE);
    // The signal handler owns the question from here. It is connected before the dialog is shown,
    // so no response can be missed.
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), question.release());
    gtk_native_dialog_show(dialog);
}

}  // namespace stowbench
