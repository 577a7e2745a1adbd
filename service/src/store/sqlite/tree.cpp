// The document tree: new nodes, renames, status, synopsis, moves, order, copies.
#include "store/sqlite/internal.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace penwold::store {

namespace detail {

// The live children of a parent (none: the top level), in tree order.
std::vector<std::string> children(Database& db, const std::string& project_id,
                                  const std::optional<std::string>& parent) {
    // IS rather than = lets one query serve both cases: an empty parent binds NULL, and = NULL
    // would match no row. created_at and id settle equal sort_order values, so the order is the
    // same on each call.
    auto stmt = db.prepare("SELECT id FROM documents WHERE project_id = ?1 AND parent_id IS ?2 AND deleted_at IS NULL"
                           " ORDER BY sort_order, created_at, id");
    stmt.bind(1, project_id).bind(2, parent);
    std::vector<std::string> out;
    while (stmt.step()) out.push_back(stmt.text(0));
    return out;
}

// Numbers the siblings 0, 1, 2... in the given order.
void write_order(Database& db, const std::vector<std::string>& ids) {
    // The IS NOT test skips rows that already hold their number, and it also catches a NULL
    // sort_order, which <> would miss. With A, B, C stored as 0, 1, 2 and the order A, C, B given,
    // only C and B are written.
    auto stmt = db.prepare("UPDATE documents SET sort_order = ?2 WHERE id = ?1 AND sort_order IS NOT ?2");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        stmt.reset();
        stmt.bind(1, ids[i]).bind(2, static_cast<std::int64_t>(i)).run();
    }
}

// The node and its live descendants, the node first, parents before children.
// The depth bound only guards against a cycle the moves never make.
std::vector<std::string> live_subtree(Database& db, const std::string& id) {
    // The starting id enters unchecked, so the caller must already know that the node is live.
    // Below it only live rows are followed, so a deleted folder cuts off all that hangs under it.
    // UNION ALL does not drop repeats, which is why the depth needs a bound.
    auto stmt = db.prepare(
            "WITH RECURSIVE t(id, depth) AS (SELECT ?1, 0 UNION ALL"
            " SELECT d.id, t.depth + 1 FROM documents d JOIN t ON d.parent_id = t.id"
            " WHERE d.deleted_at IS NULL AND t.depth < 10000)"
            " SELECT t.id FROM t JOIN documents d ON d.id = t.id ORDER BY t.depth, d.sort_order, d.created_at, d.id");
    stmt.bind(1, id);
    std::vector<std::string> out;
    while (stmt.step()) out.push_back(stmt.text(0));
    return out;
}

} // namespace detail

using namespace detail;

namespace {

// A project's live tree as parent links, read in one query, so a move or a
// reorder asks about ancestors and heights in memory instead of one
// recursive query per node.
struct Shape {
    // Has an entry for each live node, with an empty value for a top-level one, so its size is the
    // project's live node count and serves as the step bound below.
    std::unordered_map<std::string, std::optional<std::string>> parent;
    // Holds only nodes that have live children; a leaf has no entry. The lists are in no
    // particular order, so use them for heights and not for sibling positions.
    std::unordered_map<std::string, std::vector<std::string>> children;

    // The node's depth (a top-level node: 1; none, the top level: 0). The
    // walk stops after as many steps as there are nodes, so a cycle the
    // moves never make cannot hold it.
    std::size_t depth(const std::optional<std::string>& id) const {
        std::size_t d = 0;
        // Each step up adds one: for a document in B, itself in top-level A, the walk passes the
        // document, B and A and gives 3. An id that is not in the map ends the walk uncounted.
        for (auto at = id; at && d <= parent.size(); ++d) {
            auto it = parent.find(*at);
            if (it == parent.end()) break;
            at = it->second;
        }
        return d;
    }
    // Whether `id` or one of its ancestors is in `roots`.
    bool within(const std::optional<std::string>& id, const std::set<std::string>& roots) const {
        std::size_t steps = 0;
        // The starting id is tested before its ancestors. Pass a node's parent to ask only about
        // what lies above it, or the node's own id to include the node. An empty id gives false.
        for (auto at = id; at && steps <= parent.size(); ++steps) {
            if (roots.count(*at)) return true;
            auto it = parent.find(*at);
            if (it == parent.end()) break;
            at = it->second;
        }
        return false;
    }
    // Levels in the subtree of `id` (a leaf: 1), without recursion.
    std::size_t height(const std::string& id) const {
        std::size_t most = 0;
        // Each entry pairs a node with its level, counted from 1 at the starting id. A folder
        // holding a document and a subfolder with one document gives levels 1, 2, 2 and 3, so the
        // height is 3.
        std::vector<std::pair<std::string, std::size_t>> stack{{id, 1}};
        std::size_t visited = 0;
        while (!stack.empty() && visited++ <= parent.size()) {
            // This takes a copy of the entry; a reference would dangle after the pop_back below.
            auto [at, level] = stack.back();
            stack.pop_back();
            most = std::max(most, level);
            if (auto it = children.find(at); it != children.end())
                for (const auto& c : it->second) stack.emplace_back(c, level + 1);
        }
        return most;
    }
};

Shape read_shape(Database& db, const std::string& project_id) {
    auto stmt = db.prepare("SELECT id, parent_id FROM documents WHERE project_id = ?1 AND deleted_at IS NULL");
    stmt.bind(1, project_id);
    Shape shape;
    while (stmt.step()) {
        std::string id = stmt.text(0);
        auto parent = stmt.optional_text(1);
        // The id is copied here first, because the emplace below moves both strings away.
        if (parent) shape.children[*parent].push_back(id);
        shape.parent.emplace(std::move(id), std::move(parent));
    }
    return shape;
}

// Deleted nodes take up no room, as the count covers live rows only.
std::size_t live_nodes(Database& db, const std::string& project_id) {
    auto stmt = db.prepare("SELECT COUNT(*) FROM documents WHERE project_id = ?1 AND deleted_at IS NULL");
    stmt.bind(1, project_id);
    return stmt.step() ? static_cast<std::size_t>(stmt.integer(0)) : 0;
}

// Call it before inserting, since the rows to come are passed in `adding` and must not be in the
// count yet. With a limit of 100 and 98 live nodes, adding 2 passes and adding 3 throws. `field`
// names the input that the error is pinned to.
void check_room(Database& db, const std::string& project_id, std::size_t adding, const TreeLimits& limits,
                const std::string& field) {
    if (live_nodes(db, project_id) + adding > limits.max_nodes)
        throw base::Error(base::ErrorKind::bad_input,
                          "a project holds at most " + std::to_string(limits.max_nodes) + " documents and folders")
                .at(field);
}

// Moving subtrees of these heights under `parent` keeps within the depth.
void check_depth(const Shape& shape, const std::optional<std::string>& parent, std::size_t height,
                 const TreeLimits& limits, const std::string& field) {
    // The parent's depth plus the subtree's height is the level of the deepest node after the
    // move. A subtree of height 2 under a parent at depth 3 reaches level 5, which passes a limit
    // of 5 and fails a limit of 4.
    if (shape.depth(parent) + height > limits.max_depth)
        throw base::Error(base::ErrorKind::bad_input,
                          "folders nest at most " + std::to_string(limits.max_depth) + " levels deep")
                .at(field);
}

// Where nodes may go: a live ordinary folder of the same project (or the top
// level), outside every moved subtree.
void check_destination(Database& db, const std::string& owner, const std::string& project_id,
                       const std::optional<std::string>& parent, const std::vector<Node>& moved, const Shape& shape,
                       const TreeLimits& limits, const std::string& field) {
    std::size_t height = 0;
    // All moved nodes land on the same level, so the tallest subtree alone decides whether the
    // depth limit holds.
    for (const auto& m : moved) height = std::max(height, shape.height(m.id));
    if (!parent) return; // the top level: no deeper than the node was
    auto folder = find_live_node(db, owner, *parent);
    if (!folder) throw base::Error(base::ErrorKind::not_found, field + ": no such folder");
    if (folder->project_id != project_id)
        throw base::Error(base::ErrorKind::bad_input, "must be a folder of the same project").at(field);
    if (folder->node_kind != "folder") throw base::Error(base::ErrorKind::bad_input, "must be a folder").at(field);
    std::set<std::string> roots;
    for (const auto& m : moved) roots.insert(m.id);
    // `within` looks at the destination itself as well as its ancestors, so moving a folder into
    // itself is caught too. Without this check the moved subtree would become a loop cut off from
    // the top level.
    if (shape.within(parent, roots))
        throw base::Error(base::ErrorKind::bad_input, "a node cannot move into itself or into its own descendant")
                .at(field);
    if (folder->is_system_folder())
        throw base::Error(base::ErrorKind::bad_input, "a document in a system folder can only come from a card")
                .at(field);
    // The shape still shows the tree before the move. That is enough, because the destination lies
    // outside the moved subtrees and so keeps its depth.
    check_depth(shape, parent, height, limits, field);
}

// Moves the nodes (in the given order) under `parent`, right before
// `before` (none: at the end), and renumbers the old and the new siblings.
void place(Database& db, const std::string& project_id, const std::vector<Node>& moved,
           const std::optional<std::string>& parent, const std::optional<std::string>& before) {
    std::set<std::string> moving;
    for (const auto& m : moved) moving.insert(m.id);
    // Takes the moving nodes out of a sibling list and keeps the order of the rest.
    auto without_moved = [&](std::vector<std::string> ids) {
        ids.erase(std::remove_if(ids.begin(), ids.end(), [&](const std::string& id) { return moving.count(id) > 0; }),
                  ids.end());
        return ids;
    };
    // A set, so that a folder losing several nodes is renumbered once. The destination is left out
    // because its siblings are written at the end.
    std::set<std::optional<std::string>> old_parents;
    for (const auto& m : moved)
        if (m.parent_id != parent) old_parents.insert(m.parent_id);
    // The nodes still have their old parent at this point, so they must be filtered out of the
    // list. If B leaves A, B, C, then A gets 0 and C gets 1.
    for (const auto& old : old_parents) write_order(db, without_moved(children(db, project_id, old)));

    // Nodes that already sit under the destination are taken out first, or a move within one
    // folder would list them twice.
    auto siblings = without_moved(children(db, project_id, parent));
    auto at = siblings.end();
    // If `before` is not among the remaining siblings, find returns the end and the nodes are
    // appended.
    if (before) at = std::find(siblings.begin(), siblings.end(), *before);
    std::vector<std::string> ids;
    for (const auto& m : moved) ids.push_back(m.id);
    // For siblings A, B, C, D with D moved before B, the list is A, B, C without D and becomes A,
    // D, B, C, numbered 0 to 3 below.
    siblings.insert(at, ids.begin(), ids.end());
    auto reparent = db.prepare("UPDATE documents SET parent_id = ?2 WHERE id = ?1");
    // Only the moved nodes themselves get a new parent. Their descendants follow through their own
    // unchanged parent links.
    for (const auto& m : moved) {
        reparent.reset();
        reparent.bind(1, m.id).bind(2, parent).run();
    }
    write_order(db, siblings);
}

} // namespace

// Adds an empty document or a folder as the last child of its parent. The project, the parent, the
// depth and the room are checked before the insert, all inside one transaction.
DocumentRecord SqliteWorkspaceStore::create_node(const std::string& owner_id, const std::string& project_id,
                                                 const NewNode& node) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    require_live_project(*db, owner_id, project_id);
    // Without a parent the node goes to the top level, where there is no folder to check.
    if (node.parent_id) {
        auto parent = find_live_node(*db, owner_id, *node.parent_id);
        if (!parent) throw base::Error(base::ErrorKind::not_found, "parentId: no such folder");
        if (parent->project_id != project_id)
            throw base::Error(base::ErrorKind::bad_input, "must be a folder of the same project").at("parentId");
        if (parent->node_kind != "folder")
            throw base::Error(base::ErrorKind::bad_input, "must be a folder").at("parentId");
        if (parent->is_system_folder())
            throw base::Error(base::ErrorKind::bad_input,
                              node.node_kind == "folder" ? "system folders are managed from cards"
                                                         : "a document in a system folder can only come from a card")
                    .at("parentId");
        // The height is 1 because a new node has no children. The tree is read only when there is
        // a parent to measure from.
        check_depth(read_shape(*db, project_id), node.parent_id, 1, limits_, "parentId");
    }
    check_room(*db, project_id, 1, limits_, "projectId");
    std::int64_t position = 0;
    {
        // MAX over no rows is NULL, so the first child gets 0. Otherwise the node goes one past
        // the highest live sibling: after 0, 1 and 4 it gets 5, and nothing is renumbered.
        auto stmt = db->prepare("SELECT COALESCE(MAX(sort_order) + 1, 0) FROM documents"
                                " WHERE project_id = ?1 AND parent_id IS ?2 AND deleted_at IS NULL");
        stmt.bind(1, project_id).bind(2, node.parent_id);
        if (stmt.step()) position = stmt.integer(0);
    }
    const bool folder = node.node_kind == "folder";
    const std::string id = base::random_id();
    auto insert = db->cached("INSERT INTO documents (id, project_id, parent_id, node_kind, title, sort_order,"
                             " scan_state, content_json, content_text, created_at, updated_at,"
                             " text_preview, text_characters, text_chars, text_chars_no_spaces, text_words,"
                             " text_sentences, text_paragraphs, text_lines)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'empty', ?7, '', ?8, ?8,"
                             " ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
    // The values follow the numbered placeholders and not the column list; ?8 is bound once and
    // fills both created_at and updated_at. A folder is stored with an empty content_json, a
    // document with the empty document body.
    insert->bind(1, id)
            .bind(2, project_id)
            .bind(3, node.parent_id)
            .bind(4, node.node_kind)
            .bind(5, node.title)
            .bind(6, position)
            .bind(7, std::string_view(folder ? "" : kEmptyDocument))
            .bind(8, now());
    // Fills the eight text columns from ?9 to ?16. The start index must change if a placeholder is
    // added before them.
    bind_figures(*insert, 9, empty_figures());
    insert->run();
    touch_project(*db, project_id, clock_());
    // Read back before the commit, so the record returned is the row as this transaction wrote it.
    auto record = load_record(*db, id);
    tx.commit();
    return record;
}

void SqliteWorkspaceStore::update_node(const std::string& owner_id, const std::string& id, const NodeChanges& changes) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto node = live_node(*db, owner_id, id);
    // Only the title of a system folder is locked; a status change still goes through.
    if (changes.title && node.is_system_folder())
        throw base::Error(base::ErrorKind::bad_input, "system folders cannot be renamed").at("title");
    // A field that was not given is bound as NULL, and COALESCE then keeps the stored value. For
    // that reason this update cannot clear a title or a status.
    db->prepare("UPDATE documents SET title = COALESCE(?2, title), status = COALESCE(?3, status) WHERE id = ?1")
            .bind(1, id)
            .bind(2, changes.title)
            .bind(3, changes.status)
            .run();
    touch_project(*db, node.project_id, clock_());
    tx.commit();
}

void SqliteWorkspaceStore::set_status(const std::string& owner_id, const std::vector<std::string>& ids,
                                      const std::string& status) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // The ids may come from different projects. Collecting these in a set touches each project
    // once, after all its nodes are written.
    std::set<std::string> projects;
    auto update = db->prepare("UPDATE documents SET status = ?2 WHERE id = ?1");
    for (const auto& id : ids) {
        auto node = live_node(*db, owner_id, id);
        update.reset();
        update.bind(1, id).bind(2, status).run();
        projects.insert(node.project_id);
    }
    for (const auto& p : projects) touch_project(*db, p, clock_());
    tx.commit();
}

std::optional<std::string> SqliteWorkspaceStore::set_synopsis(const std::string& owner_id, const std::string& id,
                                                              const std::optional<std::string>& synopsis) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto node = live_node(*db, owner_id, id);
    // Here an empty value is stored as NULL and so clears the synopsis, unlike in update_node,
    // where it means no change.
    db->prepare("UPDATE documents SET synopsis = ?2 WHERE id = ?1").bind(1, id).bind(2, synopsis).run();
    touch_project(*db, node.project_id, clock_());
    tx.commit();
    return synopsis;
}

// The node always goes to the end of the destination. Naming its present parent is allowed and
// makes it the last child: moving A within A, B, C gives B, C, A.
void SqliteWorkspaceStore::move_node(const std::string& owner_id, const std::string& id,
                                     const std::optional<std::string>& parent_id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto node = live_node(*db, owner_id, id);
    if (node.is_system_folder())
        throw base::Error(base::ErrorKind::bad_input, "system folders cannot be moved").at("documentId");
    std::vector<Node> moved{node};
    check_destination(*db, owner_id, node.project_id, parent_id, moved, read_shape(*db, node.project_id), limits_,
                      "parentId");
    place(*db, node.project_id, moved, parent_id, std::nullopt);
    touch_project(*db, node.project_id, clock_());
    tx.commit();
}

std::string SqliteWorkspaceStore::reorder_nodes(const std::string& owner_id, const std::vector<std::string>& ids,
                                                const std::optional<std::string>& target_id) {
    if (ids.empty()) throw base::Error(base::ErrorKind::bad_input, "must name at least one node").at("documentIds");
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    std::vector<Node> nodes;
    // Drops repeated ids, and later stands for the whole selection when ancestors are looked up.
    std::set<std::string> seen;
    for (const auto& id : ids) {
        if (!seen.insert(id).second) continue;
        nodes.push_back(live_node(*db, owner_id, id));
    }
    const std::string project_id = nodes.front().project_id;
    for (const auto& n : nodes) {
        if (n.project_id != project_id)
            throw base::Error(base::ErrorKind::bad_input, "must all belong to one project").at("documentIds");
        if (n.is_system_folder())
            throw base::Error(base::ErrorKind::bad_input, "system folders cannot be moved").at("documentIds");
    }
    // A node inside another moved node follows its ancestor.
    const Shape shape = read_shape(*db, project_id);
    std::set<std::string> inside_others;
    // The test starts at the parent, since the node's own id is in `seen` and would always match.
    // If folder F and its document D are both named, D is left out here and travels with F.
    for (const auto& n : nodes)
        if (shape.within(n.parent_id, seen)) inside_others.insert(n.id);
    // Taken from the request order before the sort, so the caller gets back the first id it named,
    // even if that node only follows an ancestor.
    const std::string first_id = nodes.front().id;
    std::vector<Node> moved;
    for (const auto& n : nodes)
        if (!inside_others.count(n.id)) moved.push_back(n);
    // The nodes keep their tree order, whatever order they were named in: naming C (2) and then A
    // (0) from one folder places A before C. The keys are the same as in children(), so ties fall
    // the same way.
    std::stable_sort(moved.begin(), moved.end(), [](const Node& a, const Node& b) {
        if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
        if (a.created_at != b.created_at) return a.created_at < b.created_at;
        return a.id < b.id;
    });

    std::optional<std::string> parent;
    if (target_id) {
        auto target = find_live_node(*db, owner_id, *target_id);
        if (!target) throw base::Error(base::ErrorKind::not_found, "targetDocumentId: no such node");
        if (target->project_id != project_id)
            throw base::Error(base::ErrorKind::bad_input, "must belong to the same project").at("targetDocumentId");
        // Refusing a target inside the selection also keeps the target in the sibling list, where
        // place() has to find it.
        if (shape.within(target->id, seen))
            throw base::Error(base::ErrorKind::bad_input, "a node cannot move into itself or into its own descendant")
                    .at("targetDocumentId");
        // The target is the node to land in front of, not the folder to land in, so its parent
        // becomes the destination.
        parent = target->parent_id;
        check_destination(*db, owner_id, project_id, parent, moved, shape, limits_, "targetDocumentId");
    } else {
        parent = moved.front().parent_id;
    }
    place(*db, project_id, moved, parent, target_id);
    touch_project(*db, project_id, clock_());
    tx.commit();
    return first_id;
}

DocumentRecord SqliteWorkspaceStore::duplicate_node(const std::string& owner_id, const std::string& id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto node = live_node(*db, owner_id, id);
    if (node.is_system_folder())
        throw base::Error(base::ErrorKind::bad_input, "system folders cannot be duplicated").at("documentId");
    // The copy would become a sibling of the original, and so a new node in the system folder.
    if (node.parent_id) {
        auto parent = find_live_node(*db, owner_id, *node.parent_id);
        if (parent && parent->is_system_folder())
            throw base::Error(base::ErrorKind::bad_input, "a document in a system folder can only come from a card")
                    .at("documentId");
    }
    const auto originals = live_subtree(*db, id);
    // The count includes the node itself, so a folder with four descendants needs room for five.
    // Depth needs no check, because the copy has the same height and sits on the same level as the
    // original.
    check_room(*db, node.project_id, originals.size(), limits_, "documentId");
    const std::string at = now();
    std::map<std::string, std::string> copies; // original id to copy id
    // The rows are copied inside the database, so the bodies never pass through this code.
    // system_role is cleared, and the scan state starts afresh: 'empty' if the text is nothing but
    // spaces, 'never_scanned' otherwise. Children keep their sort_order and with it their order in
    // the copied folder.
    auto copy = db->prepare(
            "INSERT INTO documents (id, project_id, parent_id, node_kind, system_role, title, status, sort_order,"
            " scan_state, content_json, content_text, synopsis, created_at, updated_at,"
            " text_preview, text_characters, text_chars, text_chars_no_spaces, text_words, text_sentences,"
            " text_paragraphs, text_lines)"
            " SELECT ?2, project_id, ?3, node_kind, NULL, ?4, status, sort_order,"
            " CASE WHEN TRIM(content_text) = '' THEN 'empty' ELSE 'never_scanned' END,"
            " content_json, content_text, synopsis, ?5, ?5,"
            " text_preview, text_characters, text_chars, text_chars_no_spaces, text_words, text_sentences,"
            " text_paragraphs, text_lines FROM documents WHERE id = ?1");
    // Relies on live_subtree listing parents first: by the time a child comes up, its parent's
    // copy must already be in `copies`, or at() throws.
    for (const auto& original : originals) {
        std::optional<std::string> parent;
        std::string title;
        {
            auto stmt = db->prepare("SELECT parent_id, title FROM documents WHERE id = ?1");
            stmt.bind(1, original);
            stmt.step();
            parent = stmt.optional_text(0);
            title = stmt.text(1);
        }
        // Only the top node gets the suffix, and it keeps the original's parent. Nodes further
        // down keep their titles and are attached to the copied parent.
        if (original == id) {
            title += " (copy)";
        } else if (parent) {
            parent = copies.at(*parent);
        }
        const std::string new_id = base::random_id();
        copy.reset();
        copy.bind(1, original).bind(2, new_id).bind(3, parent).bind(4, title).bind(5, at).run();
        copies[original] = new_id;
    }
    // The copy goes right after the original.
    auto siblings = children(*db, node.project_id, node.parent_id);
    const std::string& copy_id = copies.at(id);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), copy_id), siblings.end());
    auto pos = std::find(siblings.begin(), siblings.end(), id);
    siblings.insert(pos == siblings.end() ? pos : pos + 1, copy_id);
    write_order(*db, siblings);
    touch_project(*db, node.project_id, clock_());
    auto record = load_record(*db, copy_id);
    tx.commit();
    return record;
}

} // namespace penwold::store
