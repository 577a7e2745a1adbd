// The trash: sending a subtree there, listing, restoring, deleting for good, expiry.
#include "store/sqlite/internal.hpp"

#include <set>
#include <utility>

namespace penwold::store {

using namespace detail;

namespace {

// The root of a trash entry: a node sent to the trash itself, in a live
// project of the owner.
Node trashed_root(Database& db, const std::string& owner, const std::string& id) {
    // A node that went to the trash along with its parent carries the parent entry's id in
    // trash_root_id, so asking for it here gives not_found.
    auto stmt = db.prepare(std::string("SELECT ") + kNodeColumns +
                           " FROM documents d JOIN projects p ON p.id = d.project_id"
                           " WHERE d.id = ?1 AND p.owner_id = ?2 AND p.deleted_at IS NULL"
                           " AND d.deleted_at IS NOT NULL AND d.trash_root_id = d.id");
    stmt.bind(1, id).bind(2, owner);
    if (!stmt.step()) throw base::Error(base::ErrorKind::not_found, "no such item in the trash");
    return read_node(stmt);
}

// Deletes one trash entry for good. Nodes trashed on their own earlier
// whose parent is in this entry stay in the trash, at the top level.
void erase_trash_root(Database& db, const std::string& root) {
    // Say scene S was trashed first and its folder F later: S is its own root but still has F as
    // parent. Erasing F first sets S's parent_id to NULL. This must precede the DELETE, since the
    // subselect finds the parents through the rows the DELETE removes. The IS NULL test is needed
    // because NULL <> ?1 is not true in SQL.
    db.prepare("UPDATE documents SET parent_id = NULL WHERE parent_id IN"
               " (SELECT id FROM documents WHERE trash_root_id = ?1)"
               " AND (trash_root_id IS NULL OR trash_root_id <> ?1)")
            .bind(1, root)
            .run();
    db.prepare("DELETE FROM documents WHERE trash_root_id = ?1").bind(1, root).run();
}

// Deletes the owner's trash entries older than the retention.
void purge_expired(Database& db, const std::string& owner, TimePoint now) {
    const std::string cutoff = base::format_timestamp(now - kTrashRetention);
    db.prepare("DELETE FROM projects WHERE owner_id = ?1 AND deleted_at IS NOT NULL AND deleted_at < ?2")
            .bind(1, owner)
            .bind(2, cutoff)
            .run();
    // The roots are collected and the query is closed before erasing, so rows are not deleted from
    // the table while it is being read.
    std::vector<std::string> roots;
    {
        auto stmt = db.prepare("SELECT d.id FROM documents d JOIN projects p ON p.id = d.project_id"
                               " WHERE p.owner_id = ?1 AND d.trash_root_id = d.id AND d.deleted_at < ?2");
        stmt.bind(1, owner).bind(2, cutoff);
        while (stmt.step()) roots.push_back(stmt.text(0));
    }
    for (const auto& r : roots) erase_trash_root(db, r);
}

} // namespace

// Sends a node and its live descendants to the trash as one entry and returns their ids.
std::vector<std::string> SqliteWorkspaceStore::trash_node(const std::string& owner_id, const std::string& id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto node = live_node(*db, owner_id, id);
    if (node.is_system_folder())
        throw base::Error(base::ErrorKind::bad_input, "system folders cannot be moved to the trash").at("documentId");
    // Must be read before the marking below, which makes these nodes no longer live.
    auto ids = live_subtree(*db, id);
    const std::string at = now();
    // The shared trash_root_id ties the entry together for listing, restoring and erasing.
    // parent_id and sort_order stay as they are, and restore uses them to find the old place.
    auto mark = db->prepare("UPDATE documents SET deleted_at = ?2, trash_root_id = ?3 WHERE id = ?1");
    for (const auto& n : ids) {
        mark.reset();
        mark.bind(1, n).bind(2, at).bind(3, id).run();
    }
    touch_project(*db, node.project_id, clock_());
    tx.commit();
    return ids;
}

// Listing also deletes expired entries first, so it needs a write transaction and not just a
// snapshot.
TrashListing SqliteWorkspaceStore::trash(const std::string& owner_id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    purge_expired(*db, owner_id, clock_());
    TrashListing listing;
    {
        auto stmt = db->prepare("SELECT id, name, deleted_at FROM projects WHERE owner_id = ?1"
                                " AND deleted_at IS NOT NULL ORDER BY deleted_at DESC, id");
        stmt.bind(1, owner_id);
        while (stmt.step()) listing.projects.push_back({stmt.text(0), stmt.text(1), stmt.text(2)});
    }
    {
        // Lists roots only; the subquery counts the other nodes of the same entry. A folder with
        // three documents, one of them trashed earlier by itself, shows 2 inside, and that one is
        // listed separately. Entries in a trashed project are left out until the project is
        // restored.
        auto stmt = db->prepare("SELECT d.id, d.title, d.node_kind, p.id, p.name, d.deleted_at,"
                                " (SELECT COUNT(*) FROM documents i WHERE i.trash_root_id = d.id AND i.id <> d.id)"
                                " FROM documents d JOIN projects p ON p.id = d.project_id"
                                " WHERE p.owner_id = ?1 AND p.deleted_at IS NULL AND d.deleted_at IS NOT NULL"
                                " AND d.trash_root_id = d.id ORDER BY d.deleted_at DESC, d.id");
        stmt.bind(1, owner_id);
        while (stmt.step()) {
            TrashedNode n;
            n.id = stmt.text(0);
            n.title = stmt.text(1);
            n.node_kind = stmt.text(2);
            n.project_id = stmt.text(3);
            n.project_name = stmt.text(4);
            n.deleted_at = stmt.text(5);
            n.items_inside = stmt.integer(6);
            listing.documents.push_back(std::move(n));
        }
    }
    tx.commit();
    return listing;
}

std::string SqliteWorkspaceStore::restore(const std::string& owner_id, const std::string& kind, const std::string& id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // Runs before the lookup, so an item past its retention gives not_found and is not restored.
    purge_expired(*db, owner_id, clock_());
    if (kind == "project") {
        auto stmt = db->prepare("SELECT 1 FROM projects WHERE id = ?1 AND owner_id = ?2 AND deleted_at IS NOT NULL");
        stmt.bind(1, id).bind(2, owner_id);
        if (!stmt.step()) throw base::Error(base::ErrorKind::not_found, "no such project in the trash");
        // Nodes that were trashed on their own before the project keep their deleted_at and stay
        // in the trash.
        db->prepare("UPDATE projects SET deleted_at = NULL WHERE id = ?1").bind(1, id).run();
        touch_project(*db, id, clock_());
        tx.commit();
        return id;
    }
    auto root = trashed_root(*db, owner_id, id);
    // Back under its parent when that is still there, else at the top level.
    std::optional<std::string> parent = root.parent_id;
    if (parent && !find_live_node(*db, owner_id, *parent)) parent.reset();
    // Back at its place: after the siblings that came before it.
    std::vector<std::string> siblings;
    std::size_t at = 0;
    {
        // The flag is 1 for siblings that sort before the root, by the same three keys as the
        // ORDER BY. With siblings at 0, 2 and 3 and the root at 1, the flags are 1, 0, 0, so at
        // ends as 1 and the root goes second. parent_id IS ?2 also matches NULL at the top level,
        // which = would not.
        auto stmt = db->prepare("SELECT id, (sort_order < ?3 OR (sort_order = ?3 AND (created_at < ?4 OR (created_at = "
                                "?4 AND id < ?5))))"
                                " FROM documents WHERE project_id = ?1 AND parent_id IS ?2 AND deleted_at IS NULL"
                                " ORDER BY sort_order, created_at, id");
        stmt.bind(1, root.project_id)
                .bind(2, parent)
                .bind(3, root.sort_order)
                .bind(4, root.created_at)
                .bind(5, root.id);
        while (stmt.step()) {
            siblings.push_back(stmt.text(0));
            if (stmt.integer(1) != 0) at = siblings.size();
        }
    }
    // Comes after the sibling query, or the root would be found among its own siblings.
    db->prepare("UPDATE documents SET deleted_at = NULL, trash_root_id = NULL WHERE trash_root_id = ?1")
            .bind(1, id)
            .run();
    // Only the root may have a new parent; the nodes below it still point to parents restored with
    // it.
    db->prepare("UPDATE documents SET parent_id = ?2 WHERE id = ?1").bind(1, id).bind(2, parent).run();
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), id);
    write_order(*db, siblings);
    touch_project(*db, root.project_id, clock_());
    tx.commit();
    return id;
}

std::string SqliteWorkspaceStore::delete_trashed_node(const std::string& owner_id, const std::string& id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // Confirms the entry belongs to the owner and keeps its project id, which could not be read
    // from the row once it is erased.
    auto root = trashed_root(*db, owner_id, id);
    erase_trash_root(*db, id);
    touch_project(*db, root.project_id, clock_());
    tx.commit();
    return id;
}

// Returns the number of entries removed, not of nodes: one project and two trashed folders count
// as 3, however much the folders held.
std::int64_t SqliteWorkspaceStore::empty_trash(const std::string& owner_id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    std::int64_t removed = 0;
    {
        auto stmt = db->prepare("DELETE FROM projects WHERE owner_id = ?1 AND deleted_at IS NOT NULL");
        stmt.bind(1, owner_id).run();
        removed += db->changes();
    }
    // Pairs of root id and project id, gathered up front because the rows are gone when the
    // projects are touched.
    std::vector<std::pair<std::string, std::string>> roots;
    {
        auto stmt = db->prepare("SELECT d.id, d.project_id FROM documents d JOIN projects p ON p.id = d.project_id"
                                " WHERE p.owner_id = ?1 AND d.deleted_at IS NOT NULL AND d.trash_root_id = d.id");
        stmt.bind(1, owner_id);
        while (stmt.step()) roots.emplace_back(stmt.text(0), stmt.text(1));
    }
    // A set, so a project with several erased entries is stamped once.
    std::set<std::string> touched;
    for (const auto& [root, project] : roots) {
        erase_trash_root(*db, root);
        touched.insert(project);
    }
    for (const auto& p : touched) touch_project(*db, p, clock_());
    removed += static_cast<std::int64_t>(roots.size());
    tx.commit();
    return removed;
}

} // namespace penwold::store
