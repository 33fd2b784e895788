#pragma once
// Learns which files the user chose in the window: the shell answers the
// web view's file picker itself, and notes the files of every drop on it.
// Only these may be uploaded by the shell.

#include "chosen_files.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace stowbench {

class FileChoices {
public:
    FileChoices(GtkWindow* window, WebKitWebView* webView);
    FileChoices(const FileChoices&) = delete;
    FileChoices& operator=(const FileChoices&) = delete;

    [[nodiscard]] const ChosenFiles& chosen() const { return chosen_; }
    [[nodiscard]] const LatestChoice& latest() const { return latest_; }

private:
    struct Picker;
    static gboolean onRunFileChooser(WebKitWebView* webView, WebKitFileChooserRequest* request, gpointer self);
    static void onPickerResponse(GtkNativeDialog* dialog, gint response, gpointer picker);
    static void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                                   guint info, guint time, gpointer self);
    static gboolean onDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
    static gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
    void rememberPaths(const std::vector<std::string>& paths);

    GtkWindow* window_;
    ChosenFiles chosen_;
    LatestChoice latest_;
    // A drag's files arrive while it hovers; they count once it is dropped.
    std::vector<std::string> hoveringPaths_;
    bool dropWaitingForData_ = false;
};

}  // namespace stowbench
