// stowbench-server: the reference repository server of Stowbench UI.
#include "command_line.hpp"
#include "engine_unavailable.hpp"
#include "http_server.hpp"
#include "http_service.hpp"
#include "memory_release.hpp"
#include "repository_root.hpp"
#include "repository_setup.hpp"
#include "sqlite_index_file.hpp"
#include "storage_error.hpp"
#include "stowbench_version.hpp"
#include "token_command.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

std::vector<std::string> arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Raises the soft limit on open descriptors to the hard one, which is what
// the connection budget is measured against; gives the limit in force.
std::size_t raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::vector<std::string> args = arguments(argc, argv); stowbench::isTokenCommand(args)) {
        const auto command = stowbench::parseTokenCommand(args);
        if (!command) {
            std::cerr << "stowbench-server: " << command.reason() << "\n\n" << stowbench::tokenUsageText();
            return 2;
        }
        return stowbench::runTokenCommand(*command, std::cout, std::cerr);
    }
    const auto parsed = stowbench::parseCommandLine(arguments(argc, argv), environment);
    if (!parsed) {
        std::cerr << "stowbench-server: " << parsed.reason() << "\nTry 'stowbench-server --help'.\n";
        return 2;
    }
    const stowbench::ServerOptions& options = *parsed;
    if (options.help) {
        std::cout << stowbench::usageText();
        return 0;
    }
    if (options.version) {
        std::cout << "stowbench-server " << stowbench::kVersionText << '\n';
        return 0;
    }

    if (const auto listening = stowbench::checkListeningAddress(options); !listening) {
        std::cerr << "stowbench-server: " << listening.reason() << '\n';
        return 2;
    }

    stowbench::configureAllocator();
    const stowbench::ConnectionLimits limits = stowbench::limitsForDescriptors(raiseDescriptorLimit());

    // SIGINT and SIGTERM are taken by one thread that stops the server, so
    // that an upload in progress ends cleanly; block them before any other
    // thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that goes away mid-answer must not end the process.
    signal(SIGPIPE, SIG_IGN);

    try {
        // Read before anything else is touched, so that a wrong file fails at once.
        const std::shared_ptr<stowbench::AccessControl> access =
            options.tokens ? std::make_shared<stowbench::AccessControl>(*options.tokens, options.publicRead) : nullptr;
        if (options.rebuildIndex) stowbench::setIndexAside(stowbench::prepareRepositoryRoot(options.root));
        // Waiting for an engine, the server still stops on a signal.
        const auto pause = [&stopSignals](std::chrono::seconds wait) {
            const timespec timeout{static_cast<time_t>(wait.count()), 0};
            return sigtimedwait(&stopSignals, nullptr, &timeout) < 0;
        };
        const std::unique_ptr<stowbench::Repository> repository = stowbench::openRepository(options, pause);
        if (!repository) return 0;
        if (options.rebuildIndex) {
            const stowbench::SyncReport report = repository->sync();
            std::cerr << "stowbench-server: rebuilt the index from the package folders: " << report.inserted
                      << " packages indexed, " << report.skipped.size() << " entries skipped\n";
        }
        stowbench::HttpService service(
            *repository,
            {.allowedOrigins = options.allowedOrigins, .maxUploadBytes = options.maxUploadBytes, .access = access});
        stowbench::HttpServer server(service, limits);
        if (options.tlsCertificate) server.useTls(*options.tlsCertificate, *options.tlsKey);
        const int port = server.bind(options.host, options.port);
        service.answerOnlyTo(stowbench::hostRuleFor(options.host, port, options.allowedHosts));
        std::thread([&server, stopSignals] {
            int received = 0;
            sigwait(&stopSignals, &received);
            server.stop();
        }).detach();
        const bool v6 = options.host.find(':') != std::string::npos;
        std::cout << "stowbench-server: listening on " << (options.tlsCertificate ? "https" : "http") << "://"
                  << (v6 ? "[" : "") << options.host << (v6 ? "]" : "") << ':' << port << " with "
                  << stowbench::describeRepository(options) << std::endl;
        if (server.run() == stowbench::HttpServer::Ending::WorkAbandoned) {
            // A request is stuck (a read that never returns, say). Its work
            // still uses the repository, so end here, as a crash would: an
            // unfinished upload is cleared at the next start.
            std::cerr << "stowbench-server: stopped with requests still running; their work is abandoned\n";
            std::_Exit(0);
        }
    } catch (const stowbench::EngineUnavailable& e) {
        std::cerr << "stowbench-server: " << e.what() << ": " << e.detail() << '\n';
        return 1;
    } catch (const stowbench::StorageError& e) {
        std::cerr << "stowbench-server: " << e.logText() << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "stowbench-server: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
