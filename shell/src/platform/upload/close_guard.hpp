#pragma once
// Asks before a window closes while an upload runs; closing at any other
// time stays immediate.

#include <gtk/gtk.h>

#include <functional>

namespace stowbench {

struct CloseGuard {
    std::function<bool()> uploadRunning;
    std::function<void()> cancelUpload;
};

// The guard must live as long as the window.
void guardWindowClose(GtkWindow* window, const CloseGuard& guard);

}  // namespace stowbench
