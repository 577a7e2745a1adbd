/*
 * Keeps checklist items in SQLite and decides who may reach them. Each writing method takes a
 * connection from the pool, opens a transaction, proves through require_project or require_item
 * that the row belongs to the owner, then runs its statement and commits last. The UPDATE and
 * DELETE statements match by item id alone, so they depend on that check having run first.
 * collections makes the same project check and builds its JSON from a single query.
 */
#include "checklist/checklist_store.hpp"

#include "base/error.hpp"
#include "base/random.hpp"

#include <algorithm>
#include <array>

namespace penwold::checklist {

using nlohmann::json;
using store::Database;

namespace {

// The table has no CHECK constraint, so these two lists alone define the valid names. The routes
// spell the same names out in their error texts, which have to change along with them.
constexpr std::array<const char*, 6> kCategories = {"structure", "source", "continuity", "style", "decision", "risk"};
constexpr std::array<const char*, 4> kStates = {"open", "accepted", "resolved", "dismissed"};

// With a std::string on one side, == compares characters rather than pointers; case matters.
template <std::size_t N>
bool one_of(const std::array<const char*, N>& values, const std::string& name) {
    return std::any_of(values.begin(), values.end(), [&](const char* v) { return name == v; });
}

// A soft-deleted project gives the same error as one that is missing or belongs to someone else.
void require_project(Database& db, const std::string& owner, const std::string& project_id) {
    auto stmt = db.prepare("SELECT 1 FROM projects WHERE id = ?1 AND owner_id = ?2 AND deleted_at IS NULL");
    stmt.bind(1, project_id).bind(2, owner);
    if (!stmt.step()) throw base::Error(base::ErrorKind::not_found, "project not found");
}

// An item has no owner column, so ownership is reached through its project. Items of a
// soft-deleted project count as missing although their rows remain.
void require_item(Database& db, const std::string& owner, const std::string& item_id) {
    auto stmt = db.prepare("SELECT 1 FROM checklist_items c JOIN projects p ON p.id = c.project_id"
                           " WHERE c.id = ?1 AND p.owner_id = ?2 AND p.deleted_at IS NULL");
    stmt.bind(1, item_id).bind(2, owner);
    if (!stmt.step()) throw base::Error(base::ErrorKind::not_found, "checklist item not found");
}

} // namespace

bool is_category(const std::string& name) {
    return one_of(kCategories, name);
}
std::string category_or_risk(const std::string& name) {
    return is_category(name) ? name : "risk";
}
bool is_state(const std::string& name) {
    return one_of(kStates, name);
}

// With foreign keys enforced, deleting a project row takes its items along, while deleting a
// document row only clears document_id. Setting deleted_at triggers neither, so the queries below
// test that column themselves.
std::vector<store::Migration> checklist_migrations() {
    return {{610, "the editorial checklist", R"sql(
CREATE TABLE checklist_items (
    id          TEXT PRIMARY KEY,
    project_id  TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    document_id TEXT REFERENCES documents (id) ON DELETE SET NULL,
    title       TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    category    TEXT NOT NULL DEFAULT 'risk',
    state       TEXT NOT NULL DEFAULT 'open',
    sort_order  INTEGER NOT NULL,
    created_at  TEXT NOT NULL,
    updated_at  TEXT NOT NULL
);
CREATE INDEX checklist_items_by_project ON checklist_items (project_id, sort_order);
)sql"}};
}

ChecklistStore::ChecklistStore(std::shared_ptr<store::Pool> pool, base::Clock clock)
    : pool_(std::move(pool)), clock_(std::move(clock)) {}

std::string ChecklistStore::add(const std::string& owner_id, const std::string& project_id, const NewItem& item) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    require_project(*db, owner_id, project_id);
    // Without the project_id condition an item could point at a document of another project.
    if (item.document_id) {
        auto doc = db->prepare("SELECT 1 FROM documents WHERE id = ?1 AND project_id = ?2 AND deleted_at IS NULL");
        doc.bind(1, *item.document_id).bind(2, project_id);
        if (!doc.step()) throw base::Error(base::ErrorKind::not_found, "document not found").at("documentId");
    }
    // The new item goes last: orders 0, 1 and 4 give 5. In an empty project MAX is NULL and
    // COALESCE turns it into 0.
    auto order = db->prepare("SELECT COALESCE(MAX(sort_order) + 1, 0) FROM checklist_items WHERE project_id = ?1");
    order.bind(1, project_id);
    // An aggregate without GROUP BY yields exactly one row, even for an empty table. It is read
    // further down, when ?7 is bound.
    order.step();
    const std::string id = base::random_id();
    const std::string now = base::format_timestamp(clock_());
    // ?8 is bound once and fills both timestamps, so a new item starts with them equal.
    auto stmt = db->prepare("INSERT INTO checklist_items (id, project_id, document_id, title, description, category,"
                            " state, sort_order, created_at, updated_at)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'open', ?7, ?8, ?8)");
    stmt.bind(1, id)
            .bind(2, project_id)
            .bind(3, item.document_id)
            .bind(4, item.title)
            .bind(5, item.description)
            .bind(6, category_or_risk(item.category))
            .bind(7, order.integer(0))
            .bind(8, now);
    stmt.run();
    tx.commit();
    return id;
}

// Unlike add, this stores the category as given, so callers must have tested it, as the PATCH
// route does in checked_category.
void ChecklistStore::edit(const std::string& owner_id, const std::string& item_id, const ItemEdit& edit) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    require_item(*db, owner_id, item_id);
    auto stmt = db->prepare("UPDATE checklist_items SET title = ?2, description = ?3, category = ?4, updated_at = ?5"
                            " WHERE id = ?1");
    stmt.bind(1, item_id)
            .bind(2, edit.title)
            .bind(3, edit.description)
            .bind(4, edit.category)
            .bind(5, base::format_timestamp(clock_()));
    stmt.run();
    tx.commit();
}

// Any state may follow any other. The name is not tested here; the route does that with is_state.
void ChecklistStore::set_state(const std::string& owner_id, const std::string& item_id, const std::string& state) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    require_item(*db, owner_id, item_id);
    auto stmt = db->prepare("UPDATE checklist_items SET state = ?2, updated_at = ?3 WHERE id = ?1");
    stmt.bind(1, item_id).bind(2, state).bind(3, base::format_timestamp(clock_()));
    stmt.run();
    tx.commit();
}

// The row is really deleted, not marked with a deleted_at as projects and documents are.
void ChecklistStore::remove(const std::string& owner_id, const std::string& item_id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    require_item(*db, owner_id, item_id);
    auto stmt = db->prepare("DELETE FROM checklist_items WHERE id = ?1");
    stmt.bind(1, item_id);
    stmt.run();
    tx.commit();
}

json ChecklistStore::collections(const std::string& owner_id, const std::string& project_id) {
    auto db = pool_->acquire();
    require_project(*db, owner_id, project_id);
    // The LEFT JOIN keeps items whose document is soft-deleted: for those, documentId still holds
    // the id while document is null. created_at settles the order between items of equal
    // sort_order.
    auto stmt = db->prepare("SELECT c.id, c.document_id, c.title, c.description, c.category, c.state, c.sort_order,"
                            " c.created_at, c.updated_at, d.title FROM checklist_items c"
                            " LEFT JOIN documents d ON d.id = c.document_id AND d.deleted_at IS NULL"
                            " WHERE c.project_id = ?1 ORDER BY c.sort_order, c.created_at");
    stmt.bind(1, project_id);
    // Starting from an array makes a project without items give [] instead of null.
    json items = json::array();
    while (stmt.step()) {
        items.push_back(
                {{"id", stmt.text(0)},
                 {"projectId", project_id},
                 {"documentId", stmt.is_null(1) ? json(nullptr) : json(stmt.text(1))},
                 {"title", stmt.text(2)},
                 {"description", stmt.text(3)},
                 {"category", stmt.text(4)},
                 {"state", stmt.text(5)},
                 {"sortOrder", stmt.integer(6)},
                 {"createdAt", stmt.text(7)},
                 {"updatedAt", stmt.text(8)},
                 {"document", stmt.is_null(9) ? json(nullptr) : json{{"id", stmt.text(1)}, {"title", stmt.text(9)}}}});
    }
    return {{"checklistItems", std::move(items)}};
}

} // namespace penwold::checklist
