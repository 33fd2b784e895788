// Build step: writes the application icon at one size of the icon theme.
// Usage: scale_icon <source.png> <side> <output.png>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>

namespace {

// Loads an image, scales it to a square of the given side and saves it as PNG, whatever the
// source's proportions. The two deleters let unique_ptr release GLib objects and errors on each
// way out of main(). The exit status is 2 for wrong arguments, 1 for a failed load, scaling or
// save, and 0 on success.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using PixbufHandle = std::unique_ptr<GdkPixbuf, GObjectUnref>;
using ErrorHandle = std::unique_ptr<GError, GErrorFree>;

// Takes ownership of `raw` and frees it after printing; null is accepted.
int fail(const char* path, GError* raw) {
    const ErrorHandle error(raw);
    std::fprintf(stderr, "scale_icon: %s: %s\n", path, error ? error->message : "unknown error");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::span<char*> args(argv, static_cast<std::size_t>(argc));
    int side = 0;
    const std::string_view sideText = args.size() == 4 ? args[2] : "";
    const auto [end, parseError] = std::from_chars(sideText.data(), sideText.data() + sideText.size(), side);
    // The number must fill the whole argument: for "48px" parsing stops at 'p' and the usage text
    // is printed.
    if (args.size() != 4 || parseError != std::errc() || end != sideText.data() + sideText.size() || side <= 0) {
        std::fputs("usage: scale_icon <source.png> <side> <output.png>\n", stderr);
        return 2;
    }
    GError* error = nullptr;
    const PixbufHandle source(gdk_pixbuf_new_from_file(args[1], &error));
    if (!source) {
        return fail(args[1], error);
    }
    // Hyper: the best filter gdk-pixbuf has, worth it for a one-off.
    const PixbufHandle scaled(gdk_pixbuf_scale_simple(source.get(), side, side, GDK_INTERP_HYPER));
    if (!scaled) {
        std::fprintf(stderr, "scale_icon: %s: out of memory scaling to %d pixels\n", args[1], side);
        return 1;
    }
    // `error` is still null here, as GLib requires, because the load succeeded. The last nullptr
    // ends the list of save options.
    if (gdk_pixbuf_save(scaled.get(), args[3], "png", &error, nullptr) == FALSE) {
        return fail(args[3], error);
    }
    return 0;
}
