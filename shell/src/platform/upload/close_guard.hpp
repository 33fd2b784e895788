#pragma once
// Asks before a window closes while an upload runs; closing at any other
// time stays immediate. The question follows the upload: if the upload ends
// while it is open, the question goes and the window closes, as the user
// asked, instead of offering to cancel what is already done.

#include <gtk/gtk.h>

#include <functional>

namespace stowbench {

struct CloseGuard {
    std::function<bool()> uploadRunning;
    std::function<void()> cancelUpload;
    // The question while it is open.
    GtkDialog* openQuestion = nullptr;
};

// The guard must live as long as the window.
void guardWindowClose(GtkWindow* window, CloseGuard& guard);

// The upload has ended: an open close question is answered for the user.
void uploadEnded(CloseGuard& guard);

}  // namespace stowbench
