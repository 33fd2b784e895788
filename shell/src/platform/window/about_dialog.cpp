/*
 * Fills GTK's stock About dialog from kAppIdentity and shows it over the parent window.
 */
#include "about_dialog.hpp"

#include "app_identity.hpp"

#include <string>

namespace stowbench {

void showAbout(GtkWindow* parent) {
    const std::string identifier(kAppIdentity.identifier);
    const std::string version(kAppIdentity.versionText);
    const std::string report = "mailto:" + std::string(kAppIdentity.reportAddress);
    const std::string reportLabel = "Report a problem: " + std::string(kAppIdentity.reportAddress);
    // The call takes name and value pairs as untyped C arguments, so each text must be a
    // NUL-terminated C string and nullptr must close the list.
    gtk_show_about_dialog(
        parent, "program-name", std::string(kAppIdentity.displayName).c_str(), "version", version.c_str(), "comments",
        "Upload packages to a repository server and browse what it holds.", "copyright",
        "Copyright \u00a9 2026 the Stowbench UI authors", "license-type", GTK_LICENSE_MIT_X11, "website",
        report.c_str(), "website-label", reportLabel.c_str(), "logo-icon-name", identifier.c_str(), nullptr);
}

}  // namespace stowbench
