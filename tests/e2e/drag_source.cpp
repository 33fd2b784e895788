// A separate GTK process that offers a drag, as a file manager does: a window
// at a given place whose single button drags a list of file URIs (or, with
// --text, a piece of plain text). The end-to-end suite drives the pointer
// with xdotool from this window to a place in the program's window.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Offer {
    bool text = false;
    std::string plain;
    std::vector<std::string> uris;
};

void onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
    const auto& offer = *static_cast<const Offer*>(user);
    if (offer.text) {
        gtk_selection_data_set_text(data, offer.plain.c_str(), -1);
        return;
    }
    std::vector<gchar*> list;
    for (const auto& uri : offer.uris) list.push_back(const_cast<gchar*>(uri.c_str()));
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
}

gboolean onMapped(GtkWidget*, GdkEvent*, gpointer) {
    std::puts("ready");
    std::fflush(stdout);
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s X Y FILE... | X Y --text TEXT\n", argv[0]);
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    Offer offer;
    if (std::string(argv[3]) == "--text") {
        offer.text = true;
        offer.plain = argc > 4 ? argv[4] : "";
    } else {
        for (int i = 3; i < argc; ++i) {
            std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(argv[i], nullptr, nullptr), g_free);
            if (!uri) {
                std::fprintf(stderr, "not an absolute path: %s\n", argv[i]);
                return 2;
            }
            offer.uris.emplace_back(uri.get());
        }
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
    gtk_window_move(GTK_WINDOW(window), x, y);
    GtkWidget* button = gtk_button_new_with_label("drag me");
    gtk_container_add(GTK_CONTAINER(window), button);

    const GtkTargetEntry uriTarget{const_cast<gchar*>("text/uri-list"), 0, 0};
    const GtkTargetEntry textTarget{const_cast<gchar*>("text/plain"), 0, 0};
    gtk_drag_source_set(button, GDK_BUTTON1_MASK, offer.text ? &textTarget : &uriTarget, 1, GDK_ACTION_COPY);
    g_signal_connect(button, "drag-data-get", G_CALLBACK(onDragDataGet), &offer);
    g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
