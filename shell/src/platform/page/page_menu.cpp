/*
 * Edits the context menu WebKit proposes, in place, each time it is about to open: browser
 * navigation items go first, then surplus separators, and the About item is appended last. The
 * About action is stored on the window under one key, where the menu handler looks it up, so
 * shapePageMenu stores it before connecting that handler.
 */
#include "page_menu.hpp"

#include "about_dialog.hpp"
#include "app_identity.hpp"

#include <string>
#include <vector>

namespace stowbench {

namespace {

constexpr const char* kAboutActionKey = "stowbench-about-action";

bool isBrowserNavigation(const WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
            return true;
        // Separators and items without a stock action fall here as well, and so stay.
        default:
            return false;
    }
}

bool isSeparator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item) != FALSE; }

// Separators left at either end or side by side once items went.
void tidySeparators(WebKitContextMenu* menu) {
    // Items are collected first and removed after the walk, because removal changes the list the
    // loop is stepping through.
    std::vector<WebKitContextMenuItem*> surplus;
    WebKitContextMenuItem* previous = nullptr;
    for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        const bool last = node->next == nullptr;
        // `previous` is the last item kept, not the last one seen: in Copy, separator, separator,
        // Paste the first separator is kept and the second goes.
        if (isSeparator(item) && (previous == nullptr || isSeparator(previous) || last)) {
            surplus.push_back(item);
        } else {
            previous = item;
        }
    }
    for (WebKitContextMenuItem* item : surplus) {
        webkit_context_menu_remove(menu, item);
    }
}

gboolean onContextMenu(WebKitWebView* /*webView*/, WebKitContextMenu* menu, GdkEvent* /*event*/,
                       WebKitHitTestResult* /*hit*/, gpointer windowData) {
    std::vector<WebKitContextMenuItem*> navigation;
    for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        if (isBrowserNavigation(webkit_context_menu_item_get_stock_action(item))) {
            navigation.push_back(item);
        }
    }
    for (WebKitContextMenuItem* item : navigation) {
        webkit_context_menu_remove(menu, item);
    }
    tidySeparators(menu);
    // A menu left empty gets About alone, with no separator above it.
    if (webkit_context_menu_get_n_items(menu) > 0) {
        webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    }
    auto* about = G_ACTION(g_object_get_data(G_OBJECT(windowData), kAboutActionKey));
    const std::string label = "_About " + std::string(kAppIdentity.displayName);
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(about, label.c_str(), nullptr));
    // FALSE lets WebKit show the menu as edited; TRUE would keep it from opening.
    return FALSE;
}

void onAbout(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer window) { showAbout(GTK_WINDOW(window)); }

}  // namespace

void shapePageMenu(WebKitWebView* webView, GtkWindow* window) {
    // One action a window, living as long as the window.
    GSimpleAction* about = g_simple_action_new("about", nullptr);
    g_signal_connect(about, "activate", G_CALLBACK(onAbout), window);
    // The window takes over the reference from g_simple_action_new, so nothing here unrefs the
    // action.
    g_object_set_data_full(G_OBJECT(window), kAboutActionKey, about, g_object_unref);
    g_signal_connect(webView, "context-menu", G_CALLBACK(onContextMenu), window);
}

}  // namespace stowbench
