/*
 * Connects the tests to engines that already run: it reads their addresses from the environment,
 * makes and drops scratch databases on them, and stops or starts them through a script. The
 * database helpers open a connection for each call, so none is left over for an engine restart to
 * break. `ScratchDatabase` ties a database to an object's lifetime, and `sharedEngineServerArgs`
 * keeps one for the whole process.
 */
#include "engines.hpp"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>

namespace stowbench::test {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, so callers have one case to test; a string must not be
    // built from null.
    return value ? value : "";
}

}  // namespace

void runSql(const std::string& uri, const std::string& sql) {
    // A failed connection still yields an object that holds the error text and has to be freed,
    // hence the owner before the status check.
    const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(uri.c_str()), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        throw std::runtime_error("test database: " + std::string(PQerrorMessage(connection.get())));
    }
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql.c_str()), &PQclear);
    // Accepts only statements that return no rows; a SELECT would end in the exception, and
    // belongs in `queryColumn`.
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        throw std::runtime_error("test database: " + sql + ": " + PQerrorMessage(connection.get()));
    }
}

std::vector<std::string> queryColumn(const std::string& uri, const std::string& sql,
                                     const std::vector<std::string>& values) {
    const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(uri.c_str()), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        throw std::runtime_error("test database: " + std::string(PQerrorMessage(connection.get())));
    }
    std::vector<const char*> params;
    // The pointers borrow from `values`, which outlives the call. The first value binds to $1, the
    // second to $2.
    for (const std::string& value : values) params.push_back(value.c_str());
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexecParams(connection.get(), sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                     nullptr, 0),
        &PQclear);
    // A query that finds no rows has this status too and gives an empty vector.
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        throw std::runtime_error("test database: " + sql + ": " + PQerrorMessage(connection.get()));
    }
    std::vector<std::string> column;
    for (int row = 0; row < PQntuples(result.get()); ++row) column.emplace_back(PQgetvalue(result.get(), row, 0));
    return column;
}

std::optional<Engines> enginesFromEnvironment() {
    // The order here must follow the fields of `Engines`, which are all strings: the compiler
    // would not notice a swap.
    Engines engines{variable("STOWBENCH_S3_ENDPOINT"), variable("STOWBENCH_S3_BUCKET"), variable("AWS_ACCESS_KEY_ID"),
                    variable("AWS_SECRET_ACCESS_KEY"), variable("AWS_REGION"),          variable("STOWBENCH_PG_URI")};
    if (engines.s3Endpoint.empty() || engines.pgUri.empty()) return std::nullopt;
    if (engines.region.empty()) engines.region = "us-east-1";
    return engines;
}

std::string uniqueName(const std::string& stem) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = stem;
    // Twelve hex digits are 48 random bits. Lower-case letters and digits also let "test_" names
    // stand unquoted in SQL.
    for (int i = 0; i < 12; ++i) name += kDigits[random() % 16];
    return name;
}

ScratchDatabase::ScratchDatabase(const Engines& engines) : adminUri_(engines.pgUri), name_(uniqueName("test_")) {
    // The engines' URI names the database "postgres" in its path.
    const std::size_t at = adminUri_.find("/postgres");
    if (at == std::string::npos) throw std::runtime_error("STOWBENCH_PG_URI must name the database postgres");
    uri_ = adminUri_;
    uri_.replace(at, 9, "/" + name_);
    runSql(adminUri_, "CREATE DATABASE " + name_);
}

ScratchDatabase::~ScratchDatabase() {
    try {
        // Goes through the maintenance database, as PostgreSQL refuses to drop the one a session
        // is connected to. FORCE ends sessions still open on it; an exception leaving a destructor
        // would end the process.
        runSql(adminUri_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {
        // A database left behind goes with the engines' scratch folder.
    }
}

void controlEngine(const std::string& action, const std::string& engine) {
    const std::string script = variable("STOWBENCH_ENGINES_SCRIPT");
    const std::string folder = variable("STOWBENCH_ENGINES_DIR");
    if (script.empty() || folder.empty()) {
        throw std::runtime_error(
            "STOWBENCH_ENGINES_SCRIPT and STOWBENCH_ENGINES_DIR are not set: source the "
            "engines.env of a current scripts/engines.sh");
    }
    const std::string command = "bash '" + script + "' " + action + " '" + folder + "' " + engine;
    // Waits for the script to finish, so its result is known before the test goes on.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

bool sharedEnginesMissing() { return !variable("STOWBENCH_TEST_SHARED_ENGINES").empty() && !enginesFromEnvironment(); }

std::vector<std::string> sharedEngineServerArgs() {
    if (variable("STOWBENCH_TEST_SHARED_ENGINES").empty()) return {};
    const auto engines = enginesFromEnvironment();
    if (!engines) throw std::runtime_error("STOWBENCH_TEST_SHARED_ENGINES is set, but the engines' variables are not");
    // Lives as long as the test process, which runs one test.
    static const ScratchDatabase database(*engines);
    // Made on the first call and reused, so a server started again finds the files and records of
    // the one before.
    static const std::string prefix = uniqueName("http-");
    return {"--store",     "s3://" + engines->bucket + "/" + prefix, "--s3-endpoint", engines->s3Endpoint, "--index",
            database.uri()};
}

}  // namespace stowbench::test
