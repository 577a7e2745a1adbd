// The account's settings record.
#include "store/sqlite/internal.hpp"

namespace penwold::store {

using namespace detail;

// Keeps one settings JSON per owner, handed back as stored or as nullopt when the owner has none
// yet.
std::optional<std::string> SqliteWorkspaceStore::user_settings(const std::string& owner_id) {
    auto db = pool_->acquire();
    auto stmt = db->prepare("SELECT settings_json FROM user_settings WHERE owner_id = ?1");
    stmt.bind(1, owner_id);
    if (stmt.step()) return stmt.text(0);
    return std::nullopt;
}

void SqliteWorkspaceStore::save_user_settings(const std::string& owner_id, const std::string& settings_json) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // The conflict on owner_id turns a second save into an update. The stored JSON is replaced as
    // a whole and not merged, so a caller must pass the complete settings.
    db->prepare("INSERT INTO user_settings (owner_id, settings_json, updated_at) VALUES (?1, ?2, ?3)"
                " ON CONFLICT (owner_id) DO UPDATE SET settings_json = excluded.settings_json,"
                " updated_at = excluded.updated_at")
            .bind(1, owner_id)
            .bind(2, settings_json)
            .bind(3, now())
            .run();
    tx.commit();
}

} // namespace penwold::store
