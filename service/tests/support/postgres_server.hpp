#pragma once

// A PostgreSQL server of the test program's own: initdb into a temporary
// folder, pg_ctl start on a free loopback port (its socket in that folder,
// no system service touched), stopped and removed when the program ends.
// The binaries are Debian's (postgresql package), found under
// /usr/lib/postgresql/<version>/bin, or in $PENWOLD_TEST_POSTGRES_BIN.
// Run as root, the server runs as the `postgres` user, which refuses root.
//
// One server per test program: tests take a fresh database each from
// create_database().

#include <filesystem>
#include <string>

namespace penwold::testing {

class PostgresServer {
public:
    // The program's server, started on first use. Throws std::runtime_error
    // when PostgreSQL is not installed or does not start, saying why.
    static PostgresServer& shared();

    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    int port() const { return port_; }
    // postgresql://penwold@127.0.0.1:PORT/<database>
    std::string url(const std::string& database = "postgres") const;
    // A new empty database; returns its URL.
    std::string create_database();

private:
    std::filesystem::path bin_;
    std::filesystem::path folder_;
    int port_ = 0;
    int next_database_ = 0;
    bool as_postgres_user_ = false;
    void run(const std::string& program, const std::string& arguments) const;
};

} // namespace penwold::testing
