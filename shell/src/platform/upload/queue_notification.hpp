#pragma once
// The desktop notification at the end of an upload queue, raised through
// the window's GApplication when the user is looking elsewhere; clicking it
// brings the window back.

#include "upload_message.hpp"

#include <gtk/gtk.h>

namespace stowbench {

// Does nothing while the window has the focus, or without a session bus to
// carry the notification.
void notifyQueueFinished(GtkWindow* window, const QueueFinished& counts);

}  // namespace stowbench
