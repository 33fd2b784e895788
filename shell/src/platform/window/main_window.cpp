/*
 * Turns a WindowDefinition into a GTK window that holds one web view. openWindow checks the start
 * address, creates the window and applies the definition, then builds the view, attaches the
 * bridges, menu and keys, and only then loads the page and shows the window. An unusable start
 * address, or a window or view that cannot be created, throws FatalStartupError.
 */
#include "main_window.hpp"

#include "automation.hpp"
#include "download_bridge.hpp"
#include "fatal_error.hpp"
#include "navigation_policy.hpp"
#include "page_menu.hpp"
#include "page_origin.hpp"
#include "server_bridge.hpp"
#include "upload_bridge.hpp"
#include "window_keys.hpp"

#include <cmath>
#include <string>

namespace stowbench {

namespace {

WebKitWebView* createWebView(const WindowDefinition& definition, WebKitWebContext* webContext) {
    // Both properties can be set only at construction, so they are passed to g_object_new instead
    // of being set afterwards.
    auto* webView =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext, "is-controlled-by-automation",
                                     kAutomationBuild ? TRUE : FALSE, nullptr));
    if (webView == nullptr) {
        throw FatalStartupError("Failed to setup app: the web view could not be created");
    }
    WebKitSettings* settings = webkit_web_view_get_settings(webView);
    webkit_settings_set_enable_javascript(settings, definition.javascriptDisabled ? FALSE : TRUE);
    // When the definition leaves devtools unset, they stay off.
    webkit_settings_set_enable_developer_extras(settings, definition.devtools.value_or(false) ? TRUE : FALSE);
    // The page is a static form: GPU compositing buys it nothing, and where
    // there is no GPU the GL path (software rasteriser, shader compiler)
    // costs a third of the memory and much of the start-up.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // UploadBridge::start reads this setting back, so a native upload is handed the same user
    // agent as the view.
    if (definition.userAgent) {
        webkit_settings_set_user_agent(settings, std::string(*definition.userAgent).c_str());
    }
    keepOnPageOrigin(webView);
    return webView;
}

// Must run before the window is shown: GTK uses the position and focus-on-map hints when the
// window is mapped, and a maximize or fullscreen asked for earlier takes effect then.
void applyWindowDefinition(GtkWindow* window, const WindowDefinition& definition) {
    gtk_window_set_title(window, std::string(definition.title).c_str());
    // GTK takes whole pixels; lround rounds halves away from zero, so a width of 800.5 becomes
    // 801.
    gtk_window_set_default_size(window, static_cast<int>(std::lround(definition.width)),
                                static_cast<int>(std::lround(definition.height)));
    gtk_window_set_resizable(window, definition.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(window, definition.decorations ? TRUE : FALSE);
    gtk_window_set_deletable(window, definition.closable ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(window, definition.skipTaskbar ? TRUE : FALSE);
    gtk_window_set_keep_above(window, definition.alwaysOnTop ? TRUE : FALSE);
    gtk_window_set_keep_below(window, definition.alwaysOnBottom ? TRUE : FALSE);
    gtk_window_set_position(window, definition.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_window_set_accept_focus(window, definition.focusable ? TRUE : FALSE);
    gtk_window_set_focus_on_map(window, definition.focus ? TRUE : FALSE);
    if (definition.visibleOnAllWorkspaces) {
        gtk_window_stick(window);
    }
    if (definition.maximized) {
        gtk_window_maximize(window);
    }
    if (definition.fullscreen) {
        gtk_window_fullscreen(window);
    }
}

}  // namespace

GtkWindow* openWindow(const WindowDefinition& definition, WebKitWebContext* webContext, GtkApplication* application) {
    // Checked before anything is created, so a refused address leaves no half-built window behind.
    const Result<std::string> startUrl = pageStartUrl(definition.url);
    if (!startUrl) {
        throw FatalStartupError("Failed to setup app: " + startUrl.reason());
    }
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (window == nullptr) {
        throw FatalStartupError("Failed to setup app: the window could not be created");
    }
    gtk_window_set_application(window, application);
    applyWindowDefinition(window, definition);

    WebKitWebView* webView = createWebView(definition, webContext);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webView));
    // The bridges go in before the load, so the page's first script already finds the upload
    // message handler.
    installUploadBridge(window, webView);
    installServerBridge(webView);
    installDownloadBridge(window, webView);
    shapePageMenu(webView, window);
    answerWindowKeys(window);
    offerViewToAutomation(webContext, window, webView);
    webkit_web_view_load_uri(webView, startUrl->c_str());

    // With visible off the page still loads, and the caller gets a window that is not shown.
    if (definition.visible) {
        gtk_widget_show_all(GTK_WIDGET(window));
        if (definition.focus) {
            // The view takes the focus inside the window, so typing reaches the page without a
            // click first.
            gtk_widget_grab_focus(GTK_WIDGET(webView));
            gtk_window_present(window);
        }
    }
    return window;
}

}  // namespace stowbench
