#pragma once

#include "record_index.hpp"

#include <libpq-fe.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace stowbench {

// The index in a PostgreSQL database, shared by any number of server
// instances. Each operation takes a connection from a small pool; the
// schema is created or brought up to date when the index opens.
class PostgresIndex : public RecordIndex {
public:
    // `uri` is a libpq connection URI (postgresql://...). Throws with
    // libpq's reason, never with the URI, which may hold a password.
    explicit PostgresIndex(std::string uri);
    ~PostgresIndex() override;

    [[nodiscard]] std::unique_ptr<Transaction> beginWrite() override;
    [[nodiscard]] std::vector<PackageRecord> select(const RecordFilter& filter) override;
    [[nodiscard]] std::vector<std::string> distinct(const std::string& column, const RecordFilter& filter) override;
    [[nodiscard]] std::string integrityCheck() override;
    void refreshStatistics() override;

    struct Finish {
        void operator()(PGconn* connection) const { PQfinish(connection); }
    };
    using Connection = std::unique_ptr<PGconn, Finish>;

    // A pooled connection, handed back when the lease ends unless broken.
    class Lease {
    public:
        Lease(PostgresIndex& index, Connection connection) : index_(index), connection_(std::move(connection)) {}
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        [[nodiscard]] PGconn* get() const { return connection_.get(); }

    private:
        PostgresIndex& index_;
        Connection connection_;
    };

private:
    class WriteTransaction;
    [[nodiscard]] Connection connect() const;
    [[nodiscard]] std::unique_ptr<Lease> lease();
    void migrate();

    const std::string uri_;
    std::mutex poolMutex_;
    std::vector<Connection> idle_;
};

}  // namespace stowbench
