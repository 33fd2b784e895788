#pragma once
// Owning handles for GLib objects, so every reference we take is dropped.

#include <glib-object.h>

#include <memory>

namespace stowbench {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectHandle = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

using GCharHandle = std::unique_ptr<gchar, GFree>;

}  // namespace stowbench
