#pragma once

#include <optional>
#include <string>
#include <vector>

namespace stowbench::test {

// How to reach the object store and PostgreSQL that the test command
// started (scripts/engines.sh writes these variables); nothing when the
// suite runs without them.
struct Engines {
    std::string s3Endpoint;
    std::string bucket;
    std::string accessKey;
    std::string secretKey;
    std::string region;
    std::string pgUri;  // of the maintenance database "postgres"
};
[[nodiscard]] std::optional<Engines> enginesFromEnvironment();

// Stops, starts or restarts one engine ("postgres" or "radosgw") with
// scripts/engines.sh: `action` is "stop-one", "start-one" or "restart".
// Throws when the engines' variables do not say where the script and its
// folder are, or when the script fails.
void controlEngine(const std::string& action, const std::string& engine);

// Runs statements (no values) on the database at `uri`; throws on failure.
void runSql(const std::string& uri, const std::string& sql);

// The first column of every row a statement yields, run with text
// parameters on the database at `uri`; throws on failure.
[[nodiscard]] std::vector<std::string> queryColumn(const std::string& uri, const std::string& sql,
                                                   const std::vector<std::string>& values = {});

// A name no other test or run uses.
[[nodiscard]] std::string uniqueName(const std::string& stem);

// A fresh database, dropped when the object goes.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const Engines& engines);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    [[nodiscard]] const std::string& uri() const { return uri_; }

private:
    std::string adminUri_;
    std::string name_;
    std::string uri_;
};

// With STOWBENCH_TEST_SHARED_ENGINES set (and the engines' variables), the
// options that give a server a fresh prefix in the engines' bucket for its
// files and a fresh database for its index: the same for every server this
// test process starts, so they share one repository. Otherwise none.
[[nodiscard]] std::vector<std::string> sharedEngineServerArgs();
// Whether shared engines are asked for but their variables are missing:
// then a test skips rather than fails, as the engine suites do.
[[nodiscard]] bool sharedEnginesMissing();

}  // namespace stowbench::test
