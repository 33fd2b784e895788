#pragma once

#include "record_index.hpp"

#include <libpq-fe.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowbench {

// A statement and its parameters, in the order of their $N marks.
struct PostgresQuery {
    std::string sql;
    std::vector<std::string> values;
};

// The statement that reads one page of a list, as PostgresIndex::page()
// runs it (beside the count); its plan is the page's cost.
[[nodiscard]] PostgresQuery postgresPageQuery(const RecordFilter& filter, RecordSort sort, std::size_t limit,
                                              const std::optional<PackageRecord>& after);

// The index in a PostgreSQL database, shared by any number of server
// instances. Each operation takes a connection from a small pool; the
// schema is created or brought up to date when the index opens.
//
// The database may restart or fail over under a running server: a pooled
// connection that such an event cut is dropped with every other idle one,
// a read is then tried once more on a fresh connection, and a write
// transaction is run once more when its first attempt provably did not
// commit. A database out of reach is EngineUnavailable.
class PostgresIndex : public RecordIndex {
public:
    // `uri` is a libpq connection URI (postgresql://...). Throws with
    // libpq's reason, never with the URI, which may hold a password.
    explicit PostgresIndex(std::string uri);
    ~PostgresIndex() override;

    [[nodiscard]] std::unique_ptr<Transaction> beginWrite() override;
    [[nodiscard]] std::vector<PackageRecord> select(const RecordFilter& filter) override;
    [[nodiscard]] RecordPage page(const RecordFilter& filter, RecordSort sort, std::size_t limit,
                                  const std::optional<PackageRecord>& after) override;
    [[nodiscard]] std::vector<std::string> distinct(const std::string& column, const RecordFilter& filter) override;
    [[nodiscard]] std::vector<std::string> packageNames(const RecordFilter& filter, std::string_view part) override;
    void refreshStatistics() override;

    struct Finish {
        void operator()(PGconn* connection) const { PQfinish(connection); }
    };
    using Connection = std::unique_ptr<PGconn, Finish>;

    // A pooled connection, handed back when the lease ends unless broken.
    class Lease {
    public:
        Lease(PostgresIndex& index, Connection connection, bool pooled)
            : index_(index), connection_(std::move(connection)), pooled_(pooled) {}
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        [[nodiscard]] PGconn* get() const { return connection_.get(); }
        // Taken from the pool rather than opened for this lease.
        [[nodiscard]] bool pooled() const { return pooled_; }

    private:
        PostgresIndex& index_;
        Connection connection_;
        bool pooled_;
    };

private:
    class WriteTransaction;
    [[nodiscard]] Connection connect() const;
    [[nodiscard]] std::unique_ptr<Lease> lease();
    // Forgets the idle connections: one was cut, so the others likely were.
    void dropIdle();
    // Runs `read` on a leased connection, and once more on a fresh one when
    // the first connection turns out to be cut.
    template <typename Read>
    auto readWithRetry(Read read);
    void migrate();
    [[nodiscard]] std::vector<std::string> distinctValues(const std::string& column, const RecordFilter& filter,
                                                          std::optional<std::string_view> part);

    const std::string uri_;
    std::mutex poolMutex_;
    std::vector<Connection> idle_;
};

}  // namespace stowbench
