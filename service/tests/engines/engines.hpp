#pragma once

// Stores on either engine, made fresh for each test: SQLite in a temporary
// folder, PostgreSQL in a new database of the program's own server. A
// second "instance" is another pool on the same database, as a second
// service process would have.

#include "auth/account_store.hpp"
#include "auth/postgres_account_store.hpp"
#include "postgres_server.hpp"
#include "store/pool.hpp"
#include "store/postgres.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include <stdlib.h>

namespace penwold::testing {

enum class Engine { sqlite, postgresql };

inline std::string engine_name(Engine e) {
    return e == Engine::sqlite ? "sqlite" : "postgresql";
}

class EngineDatabase {
public:
    explicit EngineDatabase(Engine engine) : engine_(engine) {
        if (engine == Engine::sqlite) {
            std::string pattern = (std::filesystem::temp_directory_path() / "penwold-engine-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
            folder_ = pattern;
            store::Database::open(file())->migrate(auth::account_migrations());
        } else {
            url_ = PostgresServer::shared().create_database();
            store::PgPool pool(url_, 1);
            store::migrate_postgres(pool, auth::account_migrations());
        }
    }
    ~EngineDatabase() {
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
    }

    // A new account store on this database, as one service instance has.
    std::shared_ptr<auth::AccountStore> account_store(std::size_t connections = 4) const {
        if (engine_ == Engine::sqlite)
            return std::make_shared<auth::SqliteAccountStore>(std::make_shared<store::Pool>(file(), connections));
        return std::make_shared<auth::PostgresAccountStore>(std::make_shared<store::PgPool>(url_, connections));
    }

    const std::string& url() const { return url_; }

private:
    std::string file() const { return (folder_ / "service.db").string(); }
    Engine engine_;
    std::filesystem::path folder_;
    std::string url_;
};

} // namespace penwold::testing
