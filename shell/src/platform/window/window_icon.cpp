#include "window_icon.hpp"

#include "gobject_handle.hpp"

#include <gtk/gtk.h>

#include <string>

namespace stowbench {

void setDefaultWindowIcon(const AppContext& context) {
    const std::string name(context.identity.identifier);
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str()) != FALSE) {
        // The theme has every size, so the desktop picks a sharp one.
        gtk_window_set_default_icon_name(name.c_str());
        return;
    }
    // Borrows the pixels: they live in the executable for the whole run.
    const GObjectHandle<GdkPixbuf> embedded(gdk_pixbuf_new_from_data(context.defaultIcon.data(), GDK_COLORSPACE_RGB,
                                                                     TRUE, 8, kDefaultIconSide, kDefaultIconSide,
                                                                     kDefaultIconSide * 4, nullptr, nullptr));
    gtk_window_set_default_icon(embedded.get());
}

}  // namespace stowbench
