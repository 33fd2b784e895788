#include "automation.hpp"

#include <string>

namespace stowbench {

namespace {

// The view a session drives, kept on the context it belongs to.
constexpr const char* kAutomationViewKey = "stowbench-automation-view";

WebKitWebView* viewForSession(WebKitAutomationSession* /*session*/, gpointer webContext) {
    return static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(webContext), kAutomationViewKey));
}

void onAutomationStarted(WebKitWebContext* webContext, WebKitAutomationSession* session, gpointer identityData) {
    const auto& identity = *static_cast<const AppIdentity*>(identityData);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(identity.productName).c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(identity.version.major),
                                        static_cast<guint64>(identity.version.minor),
                                        static_cast<guint64>(identity.version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(viewForSession), webContext);
}

// As the user's close: the window may ask first (an upload in progress).
void closeWindow(WebKitWebView* /*webView*/, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }

}  // namespace

void allowAutomation(WebKitWebContext* webContext, const AppIdentity& identity) {
    webkit_web_context_set_automation_allowed(webContext, TRUE);
    // The identity is a constant of the program and outlives the context.
    g_signal_connect(webContext, "automation-started", G_CALLBACK(onAutomationStarted),
                     const_cast<AppIdentity*>(&identity));
}

void offerViewToAutomation(WebKitWebContext* webContext, GtkWindow* window, WebKitWebView* webView) {
    g_object_set_data(G_OBJECT(webContext), kAutomationViewKey, webView);
    g_signal_connect(webView, "close", G_CALLBACK(closeWindow), window);
}

}  // namespace stowbench
