/*
 * Opens all connections up front and lends each through a lease whose destructor returns it, so
 * the pool must outlive its leases. The mutex guards the free list.
 */
#include "store/pool.hpp"

#include <utility>

namespace penwold::store {

Pool::Pool(std::string path, std::size_t size) : path_(std::move(path)) {
    if (size == 0) size = 1;
    all_.reserve(size);
    free_.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        all_.push_back(Database::open(path_));
        free_.push_back(all_.back().get());
    }
}

// Emptying the source keeps its destructor from returning the same connection a second time.
Pool::Lease::Lease(Lease&& other) noexcept : pool_(other.pool_), db_(other.db_) {
    other.pool_ = nullptr;
    other.db_ = nullptr;
}

Pool::Lease::~Lease() {
    if (pool_ && db_) pool_->release(db_);
}

Pool::Lease Pool::acquire() {
    std::unique_lock lock(mutex_);
    // The condition is checked again after each wake-up, so back() never sees an empty list.
    available_.wait(lock, [this] { return !free_.empty(); });
    Database* db = free_.back();
    free_.pop_back();
    return Lease(this, db);
}

void Pool::release(Database* db) {
    {
        std::lock_guard lock(mutex_);
        free_.push_back(db);
    }
    available_.notify_one();
}

} // namespace penwold::store
