/*
 * Hooks the view's decide-policy signal and vetoes navigation actions by their URI, while
 * new-window and response decisions keep WebKit's own handling.
 */
#include "navigation_policy.hpp"

#include "page_origin.hpp"

namespace stowbench {

namespace {

gboolean decidePolicy(WebKitWebView* /*webView*/, WebKitPolicyDecision* decision, const WebKitPolicyDecisionType type,
                      gpointer /*userData*/) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && isOnPageOrigin(uri)) {
        return FALSE;
    }
    // A request without a URI ends here too. TRUE says the decision is settled, so WebKit's
    // default handling does not follow.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void keepOnPageOrigin(WebKitWebView* webView) {
    g_signal_connect(webView, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
}

}  // namespace stowbench
