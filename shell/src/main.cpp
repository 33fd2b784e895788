// Start-up: build the application context on its own thread, then hand it to
// the platform's window and event loop. Arguments are ignored.

#include "context_thread.hpp"
#include "fatal_error.hpp"
#include "platform/platform.hpp"

#include <cstdio>
#include <exception>
#include <new>

int main() {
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
