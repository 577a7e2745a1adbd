// Feedback: stored first, its delivery recorded after the mail went out.
#include "store/sqlite/internal.hpp"

namespace penwold::store {

using namespace detail;

// Leaves delivered_at and delivery_error NULL until record_feedback_delivery is called with the
// returned id. The table's CHECK rejects a type other than bug, idea, confusing or other.
std::string SqliteWorkspaceStore::save_feedback(const NewFeedback& feedback) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    const std::string id = base::random_id();
    db->prepare("INSERT INTO feedback (id, owner_id, type, message, context_json, created_at)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, id)
            .bind(2, feedback.owner_id)
            .bind(3, feedback.type)
            .bind(4, feedback.message)
            .bind(5, feedback.context_json)
            .bind(6, now())
            .run();
    // Commits before the id is handed out, so a caller holding an id has a stored row.
    tx.commit();
    return id;
}

void SqliteWorkspaceStore::record_feedback_delivery(const std::string& feedback_id,
                                                    const std::optional<std::string>& error) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // ?2 decides both columns: without an error it is NULL, so delivered_at gets the time and any
    // earlier error is cleared; with one, the text is stored and delivered_at becomes NULL. An
    // unknown id updates no row and is not reported.
    db->prepare("UPDATE feedback SET delivered_at = CASE WHEN ?2 IS NULL THEN ?3 ELSE NULL END,"
                " delivery_error = ?2 WHERE id = ?1")
            .bind(1, feedback_id)
            .bind(2, error)
            .bind(3, now())
            .run();
    tx.commit();
}

} // namespace penwold::store
