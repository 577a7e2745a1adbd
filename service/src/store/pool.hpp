#pragma once

// A fixed set of SQLite connections to one database file, shared by the
// request handlers. A handler leases one connection for the length of its
// work; SQLite's WAL mode lets readers run beside the single writer.

#include "store/database.hpp"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace penwold::store {

class Pool {
public:
    // Opens `size` connections to `path` (creating the file when missing).
    Pool(std::string path, std::size_t size);

    class Lease {
    public:
        Lease(Lease&&) noexcept;
        Lease& operator=(Lease&&) = delete;
        ~Lease(); // hands the connection back
        Database& operator*() const { return *db_; }
        Database* operator->() const { return db_; }

    private:
        friend class Pool;
        Lease(Pool* pool, Database* db) : pool_(pool), db_(db) {}
        Pool* pool_;
        Database* db_;
    };

    // Blocks until a connection is free.
    Lease acquire();

    const std::string& path() const { return path_; }

private:
    void release(Database* db);
    std::string path_;
    std::vector<std::unique_ptr<Database>> all_;
    std::vector<Database*> free_;
    std::mutex mutex_;
    std::condition_variable available_;
};

} // namespace penwold::store
