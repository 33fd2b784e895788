/*
 * Sends a desktop notification about a finished queue, unless the user is already at the window.
 * Its click activates an application action, registered on first need, that brings up an existing
 * window.
 */
#include "queue_notification.hpp"

#include "gobject_handle.hpp"
#include "upload_notices.hpp"

namespace stowbench {

namespace {

constexpr const char* kPresentAction = "present-upload-window";
constexpr const char* kNotificationId = "upload-queue-finished";

// The notification's click: the application's own activation would open a
// second window, so it presents the one that is there.
void presentWindow(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer application) {
    // GTK owns this list, so it is not freed; the most recently focused window comes first.
    GList* windows = gtk_application_get_windows(GTK_APPLICATION(application));
    if (windows != nullptr) gtk_window_present(GTK_WINDOW(windows->data));
}

void addPresentAction(GtkApplication* application) {
    // The action outlives one notification, so later calls find it and add no second.
    if (g_action_map_lookup_action(G_ACTION_MAP(application), kPresentAction) != nullptr) return;
    const GObjectHandle<GSimpleAction> action(g_simple_action_new(kPresentAction, nullptr));
    g_signal_connect(action.get(), "activate", G_CALLBACK(presentWindow), application);
    // The map takes its own reference, so the local handle may drop its own.
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
}

}  // namespace

void notifyQueueFinished(GtkWindow* window, const QueueFinished& counts) {
    if (gtk_window_is_active(window) != FALSE) return;
    GtkApplication* application = gtk_window_get_application(window);
    if (application == nullptr || g_application_get_dbus_connection(G_APPLICATION(application)) == nullptr) return;
    addPresentAction(application);
    const GObjectHandle<GNotification> notification(g_notification_new("Queue finished"));
    g_notification_set_body(notification.get(), queueFinishedText(counts).c_str());
    // The "app." prefix is how GIO addresses an action in the application's own map.
    g_notification_set_default_action(notification.get(), (std::string("app.") + kPresentAction).c_str());
    // A fixed id makes a new notice replace the previous one instead of piling up.
    g_application_send_notification(G_APPLICATION(application), kNotificationId, notification.get());
}

}  // namespace stowbench
