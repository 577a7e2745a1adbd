// Idempotency keys: the first reply of a create that carried a key, so that a
// create sent again with the same key (a replay after a crash between sending
// and recording) answers that reply instead of creating a second record.
#include "store/sqlite/internal.hpp"

namespace penwold::store {

using namespace detail;

std::optional<RememberedReply>
SqliteWorkspaceStore::remembered_reply(const std::string& owner_id, const std::string& route, const std::string& key) {
    auto db = pool_->acquire();
    auto stmt =
            db->prepare("SELECT status, body FROM idempotency_keys WHERE owner_id = ?1 AND route = ?2 AND key = ?3");
    stmt.bind(1, owner_id).bind(2, route).bind(3, key);
    if (!stmt.step()) return std::nullopt;
    return RememberedReply{static_cast<int>(stmt.integer(0)), stmt.text(1)};
}

void SqliteWorkspaceStore::remember_reply(const std::string& owner_id, const std::string& route, const std::string& key,
                                          const RememberedReply& reply) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    db->prepare("INSERT OR IGNORE INTO idempotency_keys (owner_id, route, key, status, body, created_at)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, owner_id)
            .bind(2, route)
            .bind(3, key)
            .bind(4, std::int64_t{reply.status})
            .bind(5, reply.body)
            .bind(6, now())
            .run();
    tx.commit();
}

} // namespace penwold::store
