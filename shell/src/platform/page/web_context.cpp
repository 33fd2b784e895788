/*
 * Builds the web context in a fixed order: the data folder is chosen when the context is
 * constructed, then the page scheme gets its handler and its security traits, then TLS policy and
 * automation are set. The caller owns the returned handle.
 */
#include "web_context.hpp"

#include "automation.hpp"
#include "page_origin.hpp"
#include "page_scheme_handler.hpp"
#include "web_data_folder.hpp"

#include <string>

namespace stowbench {

namespace {

GObjectHandle<WebKitWebContext> newContextWithDataFolder(const AppContext& context) {
    const auto folders = webDataFolders(g_get_user_data_dir(), g_get_user_cache_dir(), context.identity.identifier);
    if (!folders) {
        // Without usable folders the context still comes up, on WebKit's default data manager.
        return GObjectHandle<WebKitWebContext>(webkit_web_context_new());
    }
    const GObjectHandle<WebKitWebsiteDataManager> dataManager(webkit_website_data_manager_new(
        "base-data-directory", folders->data.c_str(), "base-cache-directory", folders->cache.c_str(), nullptr));
    // The context holds its own reference to the data manager, so the local handle may drop its
    // own on return.
    return GObjectHandle<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(dataManager.get()));
}

}  // namespace

GObjectHandle<WebKitWebContext> createWebContext(const AppContext& context) {
    GObjectHandle<WebKitWebContext> webContext = newContextWithDataFolder(context);

    const std::string scheme(kPageScheme);
    registerPageScheme(webContext.get(), scheme.c_str(), *context.assets);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(webContext.get());
    // Secure keeps the page from being treated as insecure content; CORS-enabled lets cross-origin
    // requests be made to the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // A server whose certificate the system does not trust is never
    // talked to, whatever a later WebKit's default.
    webkit_website_data_manager_set_tls_errors_policy(webkit_web_context_get_website_data_manager(webContext.get()),
                                                      WEBKIT_TLS_ERRORS_POLICY_FAIL);
    allowAutomation(webContext.get(), context.identity);
    return webContext;
}

}  // namespace stowbench
