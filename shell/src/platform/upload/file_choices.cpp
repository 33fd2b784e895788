/*
 * Turns picker answers and drops on the web view into stamped files, and both routes end in
 * rememberPaths. The picker is asynchronous: a heap-held Picker carries WebKit's request from the
 * signal to the dialog's response. A drop spans several signals, and its file list may arrive
 * before or after drag-drop, so hoveringPaths_ and dropWaitingForData_ together let whichever
 * comes last record the choice.
 */
#include "file_choices.hpp"

#include "file_stamp.hpp"
#include "gobject_handle.hpp"

#include <memory>

namespace stowbench {

namespace {

struct GStrvFree {
    void operator()(gchar** list) const { g_strfreev(list); }
};

// A null list gives no paths, and a URI that names no local file, such as an https one, is left
// out.
std::vector<std::string> localPaths(gchar** uris) {
    std::vector<std::string> paths;
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
        const GCharHandle path(g_filename_from_uri(*uri, nullptr, nullptr));
        if (path) paths.emplace_back(path.get());
    }
    return paths;
}

}  // namespace

FileChoices::FileChoices(GtkWindow* window, WebKitWebView* webView) : window_(window) {
    g_signal_connect(webView, "run-file-chooser", G_CALLBACK(onRunFileChooser), this);
    // Connected before the web view's own handlers, which still run.
    g_signal_connect(webView, "drag-data-received", G_CALLBACK(onDragDataReceived), this);
    g_signal_connect(webView, "drag-motion", G_CALLBACK(onDragMotion), this);
    g_signal_connect(webView, "drag-drop", G_CALLBACK(onDragDrop), this);
}

// A dropped folder stands for its regular files; links are not followed.
void FileChoices::rememberPaths(const std::vector<std::string>& paths) {
    FolderFiles expanded = expandChosenPaths(paths);
    LatestChoice choice{.files = {}, .skipped = std::move(expanded.skipped)};
    for (std::string& path : expanded.files) {
        const auto stamp = stampOfPath(path);
        // A file that can't be stamped is listed as skipped with its reason, and the rest of the
        // choice still counts.
        if (!stamp) {
            choice.skipped.push_back({.path = std::move(path), .reason = "vanished or changed while being chosen"});
            continue;
        }
        ChosenFile file{.path = std::move(path), .name = {}, .stamp = *stamp};
        // Taken from file.path, since path itself was moved from just above.
        file.name = ChosenFiles::baseName(file.path);
        chosen_.remember(file);
        choice.files.push_back(std::move(file));
    }
    // Replaced whole, so latest_ describes this choice alone, even when every file was skipped.
    latest_ = std::move(choice);
}

// One open picker: the web view's request waits for the dialog's answer.
struct FileChoices::Picker {
    FileChoices* choices;
    GObjectHandle<WebKitFileChooserRequest> request;
    GObjectHandle<GtkFileChooserNative> dialog;
};

gboolean FileChoices::onRunFileChooser(WebKitWebView* /*webView*/, WebKitFileChooserRequest* request, gpointer self) {
    auto& choices = *static_cast<FileChoices*>(self);
    const bool multiple = webkit_file_chooser_request_get_select_multiple(request) != FALSE;
    // The dialog answers after this handler has returned, so the Picker takes its own reference to
    // the request, which the signal only lends.
    auto picker = std::make_unique<Picker>(
        Picker{.choices = &choices,
               .request = GObjectHandle<WebKitFileChooserRequest>(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))),
               .dialog = GObjectHandle<GtkFileChooserNative>(
                   gtk_file_chooser_native_new(multiple ? "Select Files" : "Select File", choices.window_,
                                               GTK_FILE_CHOOSER_ACTION_OPEN, "_Select", "_Cancel"))});
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(picker->dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
        gtk_file_chooser_set_filter(chooser, filter);
    }
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(picker->dialog.get());
    gtk_native_dialog_set_modal(dialog, TRUE);
    // From here the response handler owns the Picker and frees it.
    g_signal_connect(dialog, "response", G_CALLBACK(onPickerResponse), picker.release());
    gtk_native_dialog_show(dialog);
    // TRUE tells WebKit the request is taken care of, so its own chooser stays away; the answer
    // follows in onPickerResponse.
    return TRUE;
}

void FileChoices::onPickerResponse(GtkNativeDialog* /*dialog*/, const gint response, gpointer data) {
    // Takes back what onRunFileChooser released, so both the cancelled and the accepted path free
    // the Picker.
    const std::unique_ptr<Picker> picker(static_cast<Picker*>(data));
    if (response != GTK_RESPONSE_ACCEPT) {
        webkit_file_chooser_request_cancel(picker->request.get());
        return;
    }
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(picker->dialog.get()));
    for (GSList* item = files; item != nullptr; item = item->next) paths.emplace_back(static_cast<gchar*>(item->data));
    g_slist_free_full(files, g_free);
    // Recorded before WebKit gets the selection, so the choice is already known when the page
    // learns of it.
    picker->choices->rememberPaths(paths);
    std::vector<const gchar*> list;
    for (const std::string& path : paths) list.push_back(path.c_str());
    // WebKit reads the array up to a null entry; the strings stay owned by paths during the call.
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(picker->request.get(), list.data());
}

void FileChoices::onDragDataReceived(GtkWidget* /*widget*/, GdkDragContext* /*context*/, gint /*x*/, gint /*y*/,
                                     GtkSelectionData* data, guint /*info*/, guint /*time*/, gpointer self) {
    auto& choices = *static_cast<FileChoices*>(self);
    const std::unique_ptr<gchar*, GStrvFree> uris(gtk_selection_data_get_uris(data));
    choices.hoveringPaths_ = localPaths(uris.get());
    // The drop came first and found no paths, so the choice is recorded now; otherwise this is
    // only hovering and onDragDrop decides.
    if (choices.dropWaitingForData_) {
        choices.dropWaitingForData_ = false;
        choices.rememberPaths(choices.hoveringPaths_);
    }
}

gboolean FileChoices::onDragMotion(GtkWidget* /*widget*/, GdkDragContext* /*context*/, gint /*x*/, gint /*y*/,
                                   guint /*time*/, gpointer self) {
    // Motion means a drag is hovering again, so a drop still waiting for its data is given up and
    // can't claim the files of this drag. FALSE lets the web view's own handler run.
    static_cast<FileChoices*>(self)->dropWaitingForData_ = false;
    return FALSE;
}

gboolean FileChoices::onDragDrop(GtkWidget* /*widget*/, GdkDragContext* /*context*/, gint /*x*/, gint /*y*/,
                                 guint /*time*/, gpointer self) {
    auto& choices = *static_cast<FileChoices*>(self);
    // Empty means the list has not arrived or held no local file; the flag leaves the recording to
    // onDragDataReceived.
    if (choices.hoveringPaths_.empty()) {
        choices.dropWaitingForData_ = true;
    } else {
        choices.rememberPaths(choices.hoveringPaths_);
    }
    return FALSE;
}

}  // namespace stowbench
