// Start-up: answer --help and --version, or build the application context on
// its own thread and hand it to the platform's window and event loop. Every
// other argument is ignored.

#include "allocator_settings.hpp"
#include "command_line.hpp"
#include "context_thread.hpp"
#include "fatal_error.hpp"
#include "run_platform.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Before any display is opened, so it works over SSH and in build scripts.
int printToStandardOutput(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) == EOF) {
        std::fprintf(stderr, "stowbench-ui: cannot write to standard output: %s\n", std::strerror(errno));
        return stowbench::kFatalExitStatus;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::span<char*> argumentPointers(argv, static_cast<std::size_t>(argc));
    const std::vector<std::string_view> arguments(argumentPointers.begin() + (argc > 0 ? 1 : 0),
                                                  argumentPointers.end());
    switch (stowbench::commandLineRequest(arguments)) {
        case stowbench::CommandLineRequest::ShowHelp:
            return printToStandardOutput(stowbench::helpText(stowbench::kAppIdentity));
        case stowbench::CommandLineRequest::ShowVersion:
            return printToStandardOutput(stowbench::versionText(stowbench::kAppIdentity));
        case stowbench::CommandLineRequest::OpenWindow:
            break;
    }
    // Before the first thread: it sets how every arena hands memory back.
    if (const auto settled = stowbench::returnLargeBlocksWhenFreed(); !settled) {
        std::fprintf(stderr, "stowbench-ui: warning: %s; memory freed after uploads may be kept\n",
                     settled.reason().c_str());
    }
    try {
        const stowbench::AppContext context = stowbench::buildOnContextThread(stowbench::embeddedAssets());
        return stowbench::runPlatform(context);
    } catch (const stowbench::FatalStartupError& error) {
        std::fprintf(stderr, "stowbench-ui: fatal error: %s\n", error.what());
    } catch (const std::bad_alloc&) {
        std::fputs("stowbench-ui: fatal error: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stowbench-ui: fatal error: running the application failed: %s\n", error.what());
    }
    return stowbench::kFatalExitStatus;
}
