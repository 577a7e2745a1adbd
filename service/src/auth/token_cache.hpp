#pragma once

// Access tokens whose signature, header and issuer were checked already,
// keyed by the token's SHA-256 (the token text itself is not kept). A hit
// spares the Ed25519 check and the parse of the claims; the caller still
// checks the validity window and the family on every request. Bounded: the
// oldest entry leaves first.

#include "auth/jwt.hpp"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace penwold::auth {

class VerifiedTokenCache {
public:
    explicit VerifiedTokenCache(std::size_t capacity = 1024) : capacity_(capacity) {}

    std::optional<AccessClaims> find(const std::string& token_hash) const {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(token_hash);
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }

    void put(const std::string& token_hash, const AccessClaims& claims) {
        std::lock_guard lock(mutex_);
        if (capacity_ == 0 || entries_.count(token_hash)) return;
        while (entries_.size() >= capacity_) {
            entries_.erase(order_.front());
            order_.pop_front();
        }
        entries_.emplace(token_hash, claims);
        order_.push_back(token_hash);
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, AccessClaims> entries_;
    std::deque<std::string> order_;
};

} // namespace penwold::auth
