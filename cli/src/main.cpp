// stowbench: the repository's uploads, lists, downloads and deletes from a
// terminal or a build job, on the same client core as the window.

#include "command_line.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "stowbench_version.hpp"

#include <iostream>

using namespace stowbench::cli;

// Parses, answers version and help requests, then passes the invocation to one command whose
// result becomes the exit status.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    Console console;
    const stowbench::Result<Invocation> invocation = parseCommandLine(args);
    if (!invocation) {
        console.error(invocation.reason() + " (see stowbench --help)");
        return kExitUsage;
    }
    // Applies only without a subcommand, because after one "--version" is that subcommand's own
    // option. It also wins over --help when both stand alone.
    if (invocation->version && invocation->subcommand.empty()) {
        std::cout << "stowbench " << stowbench::kVersionText << '\n';
        return kExitDone;
    }
    if (invocation->subcommand.empty()) {
        // Help that was asked for goes to standard output with status 0; a bare "stowbench" gets
        // the same text on standard error with status 2.
        if (invocation->help) {
            std::cout << helpText();
            return kExitDone;
        }
        std::cerr << helpText();
        return kExitUsage;
    }
    // Must come before the dispatch, so that "delete --help" explains and deletes nothing.
    if (invocation->has("help")) {
        std::cout << helpText(invocation->subcommand);
        return kExitDone;
    }
    try {
        const std::string& name = invocation->subcommand;
        // These names must match the table in subcommands(). The parser has already refused
        // unknown ones, so the message at the end is reached only by a table row that has no
        // branch here.
        if (name == "upload") return runUpload(*invocation, console);
        if (name == "list") return runList(*invocation, console);
        if (name == "download") return runDownload(*invocation, console);
        if (name == "delete") return runDelete(*invocation, console);
        if (name == "sync") return runSync(*invocation, console);
        if (name == "login") return runLogin(*invocation, console);
        if (name == "logout") return runLogout(*invocation, console);
    } catch (const std::exception& error) {
        console.error(error.what());
        return kExitSomeFailed;
    }
    console.error("unknown subcommand " + invocation->subcommand);
    return kExitUsage;
}
