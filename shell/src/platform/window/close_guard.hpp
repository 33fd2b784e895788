#pragma once
// Asks before the window closes while uploads run or queue rows wait, or
// downloads run; closing at any other time stays immediate. The question
// follows the transfers: it names what runs as that changes, and if they
// all end while it is open, the question goes and the window closes, as
// the user asked, instead of offering to cancel what is already done.

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>

namespace stowbench {

// What closing would cancel: each bridge fills in its own pair.
struct CloseGuard {
    // Uploads running plus queue rows waiting for their turn.
    std::function<std::size_t()> pendingUploads;
    std::function<void()> cancelUploads;
    std::function<std::size_t()> pendingDownloads;
    std::function<void()> cancelDownloads;
    // The question while it is open.
    GtkDialog* openQuestion = nullptr;
};

// The window's one guard, made and connected to its close on first use;
// it lives as long as the window.
[[nodiscard]] CloseGuard& closeGuardOf(GtkWindow* window);

// A transfer started or ended, or the queue's waiting rows changed: an open
// close question says what is left, or is answered for the user when
// nothing is.
void transfersChanged(CloseGuard& guard);

}  // namespace stowbench
