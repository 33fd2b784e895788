/*
 * Turns the parsed options into a working repository: an index, then a file store, each picked by
 * whether its option is set, and both handed to one Repository. The engines reached over a
 * network, PostgreSQL and S3, are built through a retry loop, while the local ones are built
 * directly. A null result travels up from that loop through openRepository and means a requested
 * stop, whereas failures travel as exceptions.
 */
#include "repository_setup.hpp"

#include "folder_store.hpp"
#include "postgres_index.hpp"
#include "repository_root.hpp"
#include "s3_store.hpp"
#include "sqlite_index_file.hpp"
#include "sqlite_record_index.hpp"

#include <algorithm>
#include <iostream>

namespace stowbench {
namespace fs = std::filesystem;
namespace {

// What `open` makes, tried again while its engine is out of reach; nothing
// when the server is asked to stop meanwhile.
template <typename Made, typename Open>
std::unique_ptr<Made> whenReachable(Open open, const ServerOptions& options, const StartupPause& pause) {
    // The deadline belongs to this call, so the index and the store each get the full
    // engineWaitSeconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.engineWaitSeconds);
    for (int attempt = 1;; ++attempt) {
        try {
            return open();
        } catch (const EngineUnavailable& e) {
            // Waits run 1, 2, 4, then 5 seconds for each later attempt: attempt 4 gives 1 << 3 =
            // 8, cut to 5. The inner min keeps the shift small however many attempts are made.
            const auto wait = std::chrono::seconds(std::min(1 << std::min(attempt - 1, 3), 5));
            // Gives up before a wait that would overrun the deadline; with engineWaitSeconds at 0
            // the first failure is rethrown at once.
            if (std::chrono::steady_clock::now() + wait > deadline) throw;
            std::cerr << "stowbench-server: " << e.what() << " (attempt " << attempt << ": " << e.detail()
                      << "); trying again in " << wait.count() << " s" << std::endl;
            if (!pause(wait)) return nullptr;
        }
    }
}

}  // namespace

std::unique_ptr<Repository> openRepository(const ServerOptions& options, const StartupPause& pause) {
    const fs::path root = prepareRepositoryRoot(options.root);
    std::unique_ptr<RecordIndex> index;
    if (options.indexUri) {
        index = whenReachable<RecordIndex>([&] { return std::make_unique<PostgresIndex>(*options.indexUri); }, options,
                                           pause);
    } else {
        index = std::make_unique<SqliteRecordIndex>(sqliteIndexFile(root));
    }
    // Null here means a stop was requested, so the store is not tried.
    if (!index) return nullptr;
    std::unique_ptr<FileStore> store;
    if (options.store) {
        store = whenReachable<FileStore>([&] { return std::make_unique<S3Store>(options.s3, *options.store); }, options,
                                         pause);
    } else {
        store = std::make_unique<FolderStore>(root);
    }
    if (!store) return nullptr;
    return std::make_unique<Repository>(std::move(store), std::move(index));
}

std::string describeRepository(const ServerOptions& options) {
    if (!options.store && !options.indexUri) return "the repository in " + prepareRepositoryRoot(options.root).string();
    std::string text = "the package files in ";
    if (options.store) {
        text += "s3://" + options.store->bucket + (options.store->prefix.empty() ? "" : "/" + options.store->prefix) +
                " at " + options.s3.endpoint;
    } else {
        text += prepareRepositoryRoot(options.root).string();
    }
    text += options.indexUri ? " and the index in PostgreSQL" : " and the index in SQLite";
    return text;
}

}  // namespace stowbench
