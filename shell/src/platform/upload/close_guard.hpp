#pragma once
// Asks before a window closes while uploads run or queue rows wait; closing
// at any other time stays immediate. The question follows the uploads: it
// names how many there are as that changes, and if they all end while it
// is open, the question goes and the window closes, as the user asked,
// instead of offering to cancel what is already done.

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>

namespace stowbench {

struct CloseGuard {
    // Uploads running plus queue rows waiting for their turn.
    std::function<std::size_t()> pendingUploads;
    std::function<void()> cancelUploads;
    // The question while it is open.
    GtkDialog* openQuestion = nullptr;
};

// The guard must live as long as the window.
void guardWindowClose(GtkWindow* window, CloseGuard& guard);

// An upload started or ended, or the queue's waiting rows changed: an open
// close question says the new count, or is answered for the user when
// nothing is left.
void uploadsChanged(CloseGuard& guard);

}  // namespace stowbench
