/*
 * Decides from the arguments whether to open the window or print a text, and builds the two texts.
 * The functions return their results and print nothing themselves.
 */
#include "command_line.hpp"

namespace stowbench {

// Order decides: "--version --help" shows the version, while "-- --help" opens the window, as does
// an empty list. Matches are exact, so "--help=x" is ignored.
CommandLineRequest commandLineRequest(std::span<const std::string_view> arguments) {
    for (const std::string_view argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (argument == "--help" || argument == "-h") {
            return CommandLineRequest::ShowHelp;
        }
        if (argument == "--version") {
            return CommandLineRequest::ShowVersion;
        }
    }
    return CommandLineRequest::OpenWindow;
}

std::string helpText(const AppIdentity& identity) {
    const std::string name(identity.productName);
    return "Usage: " + name +
           " [-h | --help | --version]\n"
           "\n"
           "Opens Stowbench UI, a desktop client for a package repository server, in a\n"
           "window of its own. Other arguments are ignored.\n"
           "\n"
           "  -h, --help  show this help and exit\n"
           "  --version   show the version and exit\n";
}

std::string versionText(const AppIdentity& identity) {
    return std::string(identity.productName) + " " + std::string(identity.versionText) + "\n";
}

}  // namespace stowbench
