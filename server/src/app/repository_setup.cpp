#include "repository_setup.hpp"

#include "folder_store.hpp"
#include "postgres_index.hpp"
#include "s3_store.hpp"
#include "sqlite_record_index.hpp"

namespace stowbench {
namespace fs = std::filesystem;

std::unique_ptr<Repository> openRepository(const ServerOptions& options) {
    if (!options.store && !options.indexUri) return std::make_unique<Repository>(options.root);
    const fs::path root = prepareRepositoryRoot(options.root);
    std::unique_ptr<RecordIndex> index;
    if (options.indexUri) {
        index = std::make_unique<PostgresIndex>(*options.indexUri);
    } else {
        index = std::make_unique<SqliteRecordIndex>(root / ".stowbench" / "index.sqlite3");
    }
    std::unique_ptr<FileStore> store;
    if (options.store) {
        store = std::make_unique<S3Store>(options.s3, *options.store);
    } else {
        store = std::make_unique<FolderStore>(root);
    }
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
