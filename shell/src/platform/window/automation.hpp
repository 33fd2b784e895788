#pragma once
// WebDriver automation, for the end-to-end tests only. It is compiled into the
// test-only executable (STOWBENCH_AUTOMATION defined) and never into the
// program users run, where these calls do nothing. A file that includes it
// is compiled for each program (platform_variant_sources in
// shell/CMakeLists.txt), never once for both.

#include "app_identity.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#ifdef STOWBENCH_PLATFORM_COMMON
#error "automation.hpp differs between the two programs: list this file in platform_variant_sources"
#endif

namespace stowbench {

#ifdef STOWBENCH_AUTOMATION
inline constexpr bool kAutomationBuild = true;

// Lets a WebDriver session take over the context; the session drives the
// view handed over by offerViewToAutomation.
void allowAutomation(WebKitWebContext* webContext, const AppIdentity& identity);

// Makes the view the one a session drives, and lets a session's window close
// request close the window.
void offerViewToAutomation(WebKitWebContext* webContext, GtkWindow* window, WebKitWebView* webView);
#else
inline constexpr bool kAutomationBuild = false;

inline void allowAutomation(WebKitWebContext* /*webContext*/, const AppIdentity& /*identity*/) {}
inline void offerViewToAutomation(WebKitWebContext* /*webContext*/, GtkWindow* /*window*/, WebKitWebView* /*webView*/) {
}
#endif

}  // namespace stowbench
