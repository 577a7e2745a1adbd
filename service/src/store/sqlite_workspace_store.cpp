/*
 * Keeps each owner's projects, document trees, character and location cards, text versions, trash,
 * settings and feedback in SQLite. A public method takes a connection from the pool, and a method
 * that changes data does all its work in one transaction that it commits last. Free helpers check
 * that a project or node is live and belongs to the owner, keep siblings numbered and replace
 * bodies. Two stamps drive change detection: a document's updated_at is the version of its text,
 * while a project's updated_at moves when its tree, titles or other details change. The trash is a
 * pair of columns on the same rows, so every read of live nodes filters on them.
 */
#include "store/sqlite_workspace_store.hpp"

#include "manuscript/plain_document.hpp"
#include "manuscript/text_stats.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <utility>

namespace penwold::store {

namespace {

// Binds the figures to eight parameters from `first` on, in the order of the
// columns text_preview ... text_lines.
void bind_figures(Statement& stmt, int first, const manuscript::TextFigures& f) {
    // Eight values are enough, because read_figures fills the rest of metrics from stats and the
    // word count. With `first` 14 this fills ?14 to ?21, so the statement must list its text_
    // columns in exactly this order.
    stmt.bind(first, f.preview)
        .bind(first + 1, f.metrics.characters)
        .bind(first + 2, f.stats.chars)
        .bind(first + 3, f.stats.chars_no_spaces)
        .bind(first + 4, f.stats.words)
        .bind(first + 5, f.stats.sentences)
        .bind(first + 6, f.stats.paragraphs)
        .bind(first + 7, f.stats.lines);
}

// The parameter numbers are fixed here: a statement built on this must bind its id to ?1, call
// bind_figures with 2, and start its own further parameters at ?10, as write_body does.
constexpr const char* kSetFigures =
    "text_preview = ?2, text_characters = ?3, text_chars = ?4, text_chars_no_spaces = ?5, text_words = ?6,"
    " text_sentences = ?7, text_paragraphs = ?8, text_lines = ?9";

// Counts and stores the figures of every document that has none yet.
void count_missing_figures(Database& db) {
    // The figures are gathered first and written afterwards, so the SELECT is closed before the
    // table it reads is updated. Only ids and figures are held in memory for the whole set, not
    // the bodies.
    std::vector<std::pair<std::string, manuscript::TextFigures>> counted;
    {
        // text_words stands for all eight columns: they are written together, so a NULL here means
        // that none of them is stored. read_figures and save_content use the same test.
        auto stmt = db.prepare("SELECT id, content_text FROM documents WHERE text_words IS NULL");
        while (stmt.step()) counted.emplace_back(stmt.text(0), manuscript::text_figures(stmt.text(1)));
    }
    auto update = db.prepare(std::string("UPDATE documents SET ") + kSetFigures + " WHERE id = ?1");
    for (const auto& [id, figures] : counted) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before the binds in each round.
        update.reset();
        update.bind(1, id);
        bind_figures(update, 2, figures);
        update.run();
    }
}

// Expects the documents table under the alias d. read_figures picks the columns by position, so a
// change of order here must be made there too.
constexpr const char* kFigureColumns =
    "d.text_preview, d.text_characters, d.text_chars, d.text_chars_no_spaces, d.text_words, d.text_sentences,"
    " d.text_paragraphs, d.text_lines";

// The stored figures from the eight columns at `first` (kFigureColumns);
// when none are stored yet, counted from `text`.
manuscript::TextFigures read_figures(const Statement& stmt, int first, const std::string& text) {
    // `first + 4` is text_words. In this case `text` must be the real content_text, so a query
    // that leaves bodies out still has to select the text of rows without figures, as projects()
    // does.
    if (stmt.is_null(first + 4)) return manuscript::text_figures(text);
    manuscript::TextFigures f;
    f.preview = stmt.text(first);
    f.metrics.characters = stmt.integer(first + 1);
    f.stats.chars = stmt.integer(first + 2);
    f.stats.chars_no_spaces = stmt.integer(first + 3);
    f.stats.words = stmt.integer(first + 4);
    f.stats.sentences = stmt.integer(first + 5);
    f.stats.paragraphs = stmt.integer(first + 6);
    f.stats.lines = stmt.integer(first + 7);
    // These values have no columns of their own: they repeat the stats, so storing them would only
    // allow the two to differ.
    f.metrics.characters_without_spaces = f.stats.chars_no_spaces;
    f.metrics.words = f.stats.words;
    f.metrics.sentences = f.stats.sentences;
    f.metrics.paragraphs = f.stats.paragraphs;
    f.metrics.lines = f.stats.lines;
    // Worked out on each read from the stored word count, so a change to the page rule also
    // reaches rows that were written before it.
    f.metrics.pages = manuscript::pages_for_words(f.stats.words);
    return f;
}

} // namespace

// The steps build on one another: 2 adds columns to the documents table of 1, and 4 rebuilds
// tables made by 1 and 3 under their old names. A new column of documents must therefore come in a
// later step, and the hand-written column lists in the queries below must follow it.
std::vector<Migration> workspace_migrations() {
    // Step 4 copies documents without naming the text_ columns, so they start as NULL;
    // count_missing_figures fills them and needs the new table in place. With foreign keys
    // enforced, SQLite's DROP TABLE first deletes the rows, which would cascade from documents
    // into document_versions, so the rebuild depends on enforcement being off while it runs.
    return {
        {1, "workspace: projects, documents, settings", R"sql(
CREATE TABLE projects (
    id              TEXT PRIMARY KEY,
    owner_id        TEXT NOT NULL,
    name            TEXT NOT NULL,
    kind            TEXT NOT NULL
                    CHECK (kind IN ('fiction','nonfiction','script','comic','game','other')),
    language        TEXT NOT NULL DEFAULT 'auto',
    is_sample       INTEGER NOT NULL DEFAULT 0,
    publishing_json TEXT NOT NULL DEFAULT '{}',
    sort_order      INTEGER NOT NULL,
    created_at      TEXT NOT NULL,
    updated_at      TEXT NOT NULL,
    deleted_at      TEXT
);
CREATE INDEX projects_by_owner ON projects (owner_id, sort_order);

CREATE TABLE documents (
    id            TEXT PRIMARY KEY,
    project_id    TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    parent_id     TEXT REFERENCES documents (id) ON DELETE CASCADE,
    node_kind     TEXT NOT NULL CHECK (node_kind IN ('folder','document')),
    system_role   TEXT CHECK (system_role IN ('characters','locations','periods','charter','sources')),
    title         TEXT NOT NULL,
    status        TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft','canon','material')),
    sort_order    INTEGER NOT NULL,
    scan_state    TEXT NOT NULL DEFAULT 'never_scanned',
    content_json  TEXT NOT NULL DEFAULT '',
    content_text  TEXT NOT NULL DEFAULT '',
    synopsis      TEXT,
    created_at    TEXT NOT NULL,
    updated_at    TEXT NOT NULL,
    deleted_at    TEXT
);
CREATE INDEX documents_by_project ON documents (project_id, parent_id, sort_order);

CREATE TABLE user_settings (
    owner_id      TEXT PRIMARY KEY,
    settings_json TEXT NOT NULL,
    updated_at    TEXT NOT NULL
);

)sql", nullptr, false, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'projects'"},
        {2, "workspace: trash roots, writers, character and location cards", R"sql(
ALTER TABLE documents ADD COLUMN written_by TEXT;
ALTER TABLE documents ADD COLUMN trash_root_id TEXT;
CREATE INDEX documents_by_trash_root ON documents (trash_root_id) WHERE trash_root_id IS NOT NULL;

CREATE TABLE characters (
    id                    TEXT PRIMARY KEY,
    project_id            TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    name                  TEXT NOT NULL,
    aliases_json          TEXT NOT NULL DEFAULT '[]',
    summary               TEXT NOT NULL DEFAULT '',
    characteristics       TEXT NOT NULL DEFAULT '',
    role                  TEXT NOT NULL DEFAULT 'unknown',
    pov                   TEXT NOT NULL DEFAULT 'unknown',
    status                TEXT NOT NULL DEFAULT 'to_verify',
    evidence_json         TEXT NOT NULL DEFAULT '[]',
    source_documents_json TEXT NOT NULL DEFAULT '[]',
    profile_document_id   TEXT REFERENCES documents (id) ON DELETE SET NULL,
    sort_order            INTEGER NOT NULL,
    created_at            TEXT NOT NULL,
    updated_at            TEXT NOT NULL
);
CREATE INDEX characters_by_project ON characters (project_id, sort_order);

CREATE TABLE locations (
    id                    TEXT PRIMARY KEY,
    project_id            TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    name                  TEXT NOT NULL,
    aliases_json          TEXT NOT NULL DEFAULT '[]',
    summary               TEXT NOT NULL DEFAULT '',
    status                TEXT NOT NULL DEFAULT 'to_verify',
    evidence_json         TEXT NOT NULL DEFAULT '[]',
    source_documents_json TEXT NOT NULL DEFAULT '[]',
    profile_document_id   TEXT REFERENCES documents (id) ON DELETE SET NULL,
    sort_order            INTEGER NOT NULL,
    created_at            TEXT NOT NULL,
    updated_at            TEXT NOT NULL
);
CREATE INDEX locations_by_project ON locations (project_id, sort_order);
)sql", nullptr, false, "SELECT 1 FROM pragma_table_info('documents') WHERE name = 'written_by'"},
        {3, "workspace: document versions, feedback", R"sql(
CREATE TABLE document_versions (
    id           TEXT PRIMARY KEY,
    document_id  TEXT NOT NULL REFERENCES documents (id) ON DELETE CASCADE,
    kind         TEXT NOT NULL,
    summary      TEXT NOT NULL DEFAULT '',
    content_json TEXT NOT NULL,
    content_text TEXT NOT NULL,
    word_count   INTEGER NOT NULL,
    created_at   TEXT NOT NULL
);
-- Newest first per document (ties by insertion, the rowid the index carries),
-- and the automatic ones alone for pruning.
CREATE INDEX document_versions_by_document ON document_versions (document_id, created_at);
CREATE INDEX document_versions_auto ON document_versions (document_id, created_at) WHERE kind = 'auto';

CREATE TABLE feedback (
    id             TEXT PRIMARY KEY,
    owner_id       TEXT NOT NULL,
    type           TEXT NOT NULL CHECK (type IN ('bug','idea','confusing','other')),
    message        TEXT NOT NULL,
    context_json   TEXT NOT NULL,
    created_at     TEXT NOT NULL,
    delivered_at   TEXT,
    delivery_error TEXT
);
CREATE INDEX feedback_by_owner ON feedback (owner_id, created_at);
)sql", nullptr, false, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'feedback'"},
        {4, "workspace: stored text figures, bodies after the small columns", R"sql(
-- A row's columns are stored in order, and a body of many pages spills into
-- overflow pages: every column after it was read by walking that chain. The
-- bodies go last, so the tree, the trash and the workspace never touch them.
-- The figures (preview, metrics, stats) are counted on every write and kept;
-- NULL means not counted yet, and a read then counts from the text.
CREATE TABLE documents_rebuilt (
    id                   TEXT PRIMARY KEY,
    project_id           TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    parent_id            TEXT REFERENCES documents (id) ON DELETE CASCADE,
    node_kind            TEXT NOT NULL CHECK (node_kind IN ('folder','document')),
    system_role          TEXT CHECK (system_role IN ('characters','locations','periods','charter','sources')),
    title                TEXT NOT NULL,
    status               TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft','canon','material')),
    sort_order           INTEGER NOT NULL,
    scan_state           TEXT NOT NULL DEFAULT 'never_scanned',
    created_at           TEXT NOT NULL,
    updated_at           TEXT NOT NULL,
    deleted_at           TEXT,
    written_by           TEXT,
    trash_root_id        TEXT,
    text_preview         TEXT,
    text_characters      INTEGER,
    text_chars           INTEGER,
    text_chars_no_spaces INTEGER,
    text_words           INTEGER,
    text_sentences       INTEGER,
    text_paragraphs      INTEGER,
    text_lines           INTEGER,
    synopsis             TEXT,
    content_json         TEXT NOT NULL DEFAULT '',
    content_text         TEXT NOT NULL DEFAULT ''
);
INSERT INTO documents_rebuilt (id, project_id, parent_id, node_kind, system_role, title, status, sort_order,
    scan_state, created_at, updated_at, deleted_at, written_by, trash_root_id, synopsis, content_json, content_text)
SELECT id, project_id, parent_id, node_kind, system_role, title, status, sort_order,
    scan_state, created_at, updated_at, deleted_at, written_by, trash_root_id, synopsis, content_json, content_text
FROM documents;
DROP TABLE documents;
ALTER TABLE documents_rebuilt RENAME TO documents;
CREATE INDEX documents_by_project ON documents (project_id, parent_id, sort_order);
CREATE INDEX documents_by_trash_root ON documents (trash_root_id) WHERE trash_root_id IS NOT NULL;

CREATE TABLE document_versions_rebuilt (
    id           TEXT PRIMARY KEY,
    document_id  TEXT NOT NULL REFERENCES documents (id) ON DELETE CASCADE,
    kind         TEXT NOT NULL,
    summary      TEXT NOT NULL DEFAULT '',
    word_count   INTEGER NOT NULL,
    created_at   TEXT NOT NULL,
    content_json TEXT NOT NULL,
    content_text TEXT NOT NULL
);
-- In rowid order, so versions kept at the same instant keep their order.
INSERT INTO document_versions_rebuilt (rowid, id, document_id, kind, summary, word_count, created_at,
    content_json, content_text)
SELECT rowid, id, document_id, kind, summary, word_count, created_at, content_json, content_text
FROM document_versions ORDER BY rowid;
DROP TABLE document_versions;
ALTER TABLE document_versions_rebuilt RENAME TO document_versions;
CREATE INDEX document_versions_by_document ON document_versions (document_id, created_at);
CREATE INDEX document_versions_auto ON document_versions (document_id, created_at) WHERE kind = 'auto';
)sql", count_missing_figures, true},
    };
}


namespace {

using TimePoint = std::chrono::system_clock::time_point;

// Drops whatever is finer than a millisecond. Stamps are compared in this unit, so two moments
// within the same millisecond count as equal.
std::int64_t to_millis(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The way back from to_millis, giving the text form in which stamps are stored.
std::string from_millis(std::int64_t ms) {
    return format_timestamp(TimePoint(std::chrono::milliseconds(ms)));
}

// A version stamp strictly later than `previous`, so two writes within one
// millisecond still carry different versions.
std::string next_version(const std::string& previous, TimePoint now) {
    // With `previous` at 5000 ms, a clock of 6000 gives 6000, while a clock of 5000 or 4990 gives
    // 5001, so stamps keep rising even when the clock is set back. An empty or unreadable
    // `previous` leaves the clock's time as it is.
    std::int64_t next = to_millis(now);
    if (auto before = parse_timestamp(previous); before && next <= *before) next = *before + 1;
    return from_millis(next);
}

// A read snapshot: BEGIN, and ROLLBACK when it goes out of scope.
struct ReadSnapshot {
    // A plain BEGIN in SQLite takes its snapshot at the first read, and later reads in the block
    // see that same state. Declare this after the connection and before the statements, so that
    // the statements are closed first, then the ROLLBACK runs, then the connection is given back.
    explicit ReadSnapshot(Database& d) : db(d) { db.exec("BEGIN"); }
    ~ReadSnapshot() {
        // An exception leaving a destructor would end the program. The block has only read, so
        // there is nothing to lose if the rollback fails.
        try { db.exec("ROLLBACK"); } catch (...) {}
    }
    // A reference, so the connection must outlive the snapshot.
    Database& db;
};

// The part of a document row that checks, moves and saves need. It leaves out the body and the
// figures, so loading one to check rights does not pull in a long text.
struct Node {
    std::string id;
    std::string project_id;
    std::optional<std::string> parent_id;
    std::string node_kind;
    std::optional<std::string> system_role;
    std::string title;
    std::int64_t sort_order = 0;
    std::string created_at;
    // The version of the text. write_body derives the next stamp from it, so a Node must be read
    // in the same transaction as the write that uses it.
    std::string updated_at;
    std::string scan_state;
    std::optional<std::string> written_by;

    // Both halves are needed: a folder without a role is an ordinary one that may be renamed,
    // moved and trashed.
    bool is_system_folder() const { return node_kind == "folder" && system_role.has_value(); }
};

// The positions 0 to 10 are what read_node reads, and the table alias must be d.
constexpr const char* kNodeColumns =
    "d.id, d.project_id, d.parent_id, d.node_kind, d.system_role, d.title, d.sort_order,"
    " d.created_at, d.updated_at, d.scan_state, d.written_by";

// Reads by position, so it works only on queries that begin with kNodeColumns.
Node read_node(const Statement& stmt) {
    Node n;
    n.id = stmt.text(0);
    n.project_id = stmt.text(1);
    n.parent_id = stmt.optional_text(2);
    n.node_kind = stmt.text(3);
    n.system_role = stmt.optional_text(4);
    n.title = stmt.text(5);
    n.sort_order = stmt.integer(6);
    n.created_at = stmt.text(7);
    n.updated_at = stmt.text(8);
    n.scan_state = stmt.text(9);
    n.written_by = stmt.optional_text(10);
    return n;
}

// A live node of a live project of the owner.
std::optional<Node> find_live_node(Database& db, const std::string& owner, const std::string& id) {
    // The joined text never changes, so it is built once and kept for the life of the process.
    static const std::string sql = std::string("SELECT ") + kNodeColumns +
                                   " FROM documents d JOIN projects p ON p.id = d.project_id"
                                   " WHERE d.id = ?1 AND p.owner_id = ?2 AND p.deleted_at IS NULL"
                                   " AND d.deleted_at IS NULL";
    auto stmt = db.cached(sql);
    stmt->bind(1, id).bind(2, owner);
    // An unknown id, a node of another owner, a trashed node and a node of a trashed project all
    // end here alike, so callers cannot tell these cases apart.
    if (!stmt->step()) return std::nullopt;
    return read_node(*stmt);
}

// For callers that cannot go on without the node: absence becomes a NotFound, which leaves the
// caller before its commit.
Node live_node(Database& db, const std::string& owner, const std::string& id) {
    auto node = find_live_node(db, owner, id);
    if (!node) throw NotFound("document not found");
    return std::move(*node);
}

// The root of a trash entry: a node sent to the trash itself, in a live
// project of the owner.
Node trashed_root(Database& db, const std::string& owner, const std::string& id) {
    // trash_root_id equals the node's own id only for the node that was trashed itself. A page
    // that went to the trash with its folder carries the folder's id, so it is not found here and
    // cannot be restored or deleted on its own.
    auto stmt = db.prepare(std::string("SELECT ") + kNodeColumns +
                           " FROM documents d JOIN projects p ON p.id = d.project_id"
                           " WHERE d.id = ?1 AND p.owner_id = ?2 AND p.deleted_at IS NULL"
                           " AND d.deleted_at IS NOT NULL AND d.trash_root_id = d.id");
    stmt.bind(1, id).bind(2, owner);
    if (!stmt.step()) throw NotFound("no such item in the trash");
    return read_node(stmt);
}

// Writes nothing and returns nothing: its effect is the exception. A project in the trash counts
// as not found, as does one of another owner.
void require_live_project(Database& db, const std::string& owner, const std::string& project_id) {
    auto stmt = db.prepare("SELECT 1 FROM projects WHERE id = ?1 AND owner_id = ?2 AND deleted_at IS NULL");
    stmt.bind(1, project_id).bind(2, owner);
    if (!stmt.step()) throw NotFound("project not found");
}

// The live children of a parent (none: the top level), in tree order.
std::vector<std::string> children(Database& db, const std::string& project_id,
                                  const std::optional<std::string>& parent) {
    // IS rather than = makes an absent parent work: NULL IS NULL is true, while NULL = NULL would
    // match no row and the top level would seem empty. Creation time and id settle equal sort
    // numbers, so the order is the same on every call.
    auto stmt = db.prepare(
        "SELECT id FROM documents WHERE project_id = ?1 AND parent_id IS ?2 AND deleted_at IS NULL"
        " ORDER BY sort_order, created_at, id");
    stmt.bind(1, project_id).bind(2, parent);
    std::vector<std::string> out;
    while (stmt.step()) out.push_back(stmt.text(0));
    return out;
}

// Numbers the siblings 0, 1, 2... in the given order.
void write_order(Database& db, const std::vector<std::string>& ids) {
    // The second condition skips rows that already carry the right number. When a node is added at
    // the end of a list numbered 0, 1, 2, only the new row is written.
    auto stmt = db.prepare("UPDATE documents SET sort_order = ?2 WHERE id = ?1 AND sort_order IS NOT ?2");
    // The position in the list becomes the number. A sibling missing from `ids` keeps its old
    // number, so callers must pass the full list of one parent.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        stmt.reset();
        stmt.bind(1, ids[i]).bind(2, static_cast<std::int64_t>(i)).run();
    }
}

// The node and its live descendants, the node first, parents before children.
// The depth bound only guards against a cycle the moves never make.
std::vector<std::string> live_subtree(Database& db, const std::string& id) {
    // The start row is taken without a check, so callers look the node up first. A trashed child
    // is left out together with everything below it, since the walk never passes through it.
    // Sorting by depth is what puts each parent ahead of its children; duplicate_node depends on
    // that, and reorder_nodes on the node itself coming first.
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

// Marks a change in the project's tree, for the project pulse.
void touch_project(Database& db, const std::string& project_id, TimePoint now) {
    // Stays empty when the project does not exist; the UPDATE below then matches no row.
    std::string previous;
    {
        // The old stamp is needed because the new one must be later than it, not merely equal to
        // the clock.
        auto stmt = db.prepare("SELECT updated_at FROM projects WHERE id = ?1");
        stmt.bind(1, project_id);
        if (stmt.step()) previous = stmt.text(0);
    }
    // The stamps of the documents are left alone, so a rename or a move does not make save_content
    // report a conflict to someone who is editing the text.
    db.prepare("UPDATE projects SET updated_at = ?2 WHERE id = ?1")
        .bind(1, project_id)
        .bind(2, next_version(previous, now))
        .run();
}

// Where nodes may go: a live ordinary folder of the same project (or the top
// level), outside every moved subtree.
void check_destination(Database& db, const std::string& owner, const std::string& project_id,
                       const std::optional<std::string>& parent, const std::vector<Node>& moved,
                       const std::string& field) {
    // The top level belongs to no folder, so nothing can be wrong with it.
    if (!parent) return;
    // `field` is passed through to the errors, so that the caller's own name for the input appears
    // in them.
    auto folder = find_live_node(db, owner, *parent);
    if (!folder) throw NotFound(field + ": no such folder");
    if (folder->project_id != project_id) throw Refused(field, "must be a folder of the same project");
    if (folder->node_kind != "folder") throw Refused(field, "must be a folder");
    for (const auto& m : moved) {
        // The subtree includes the node itself, so one search covers both moving a node into
        // itself and moving it into a folder below it. Either would cut the branch off from the
        // tree as a cycle.
        auto inside = live_subtree(db, m.id);
        if (std::find(inside.begin(), inside.end(), *parent) != inside.end())
            throw Refused(field, "a node cannot move into itself or into its own descendant");
    }
    // Holds for folders as well as documents, since nothing here looks at what is being moved.
    if (folder->is_system_folder())
        throw Refused(field, "a document in a system folder can only come from a card");
}

// Moves the nodes (in the given order) under `parent`, right before
// `before` (none: at the end), and renumbers the old and the new siblings.
void place(Database& db, const std::string& project_id, const std::vector<Node>& moved,
           const std::optional<std::string>& parent, const std::optional<std::string>& before) {
    // All nodes on the move, so that they can be left out of both the old and the new sibling
    // lists.
    std::set<std::string> moving;
    for (const auto& m : moved) moving.insert(m.id);
    // Takes its list by value and returns what is left, so the caller's order is kept.
    auto without_moved = [&](std::vector<std::string> ids) {
        ids.erase(std::remove_if(ids.begin(), ids.end(), [&](const std::string& id) { return moving.count(id) > 0; }),
                  ids.end());
        return ids;
    };
    // Holds each old parent once, however many nodes leave it, and holds none for the top level.
    // The destination is left out because it is renumbered at the end.
    std::set<std::optional<std::string>> old_parents;
    for (const auto& m : moved)
        if (m.parent_id != parent) old_parents.insert(m.parent_id);
    // Closes the gaps: when b leaves a, b, c, the rest become a = 0 and c = 1. This runs before
    // the nodes get their new parent, so they are still in the lists and have to be filtered out.
    for (const auto& old : old_parents) write_order(db, without_moved(children(db, project_id, old)));

    // Nodes that already live under the destination are taken out as well and put back below, so a
    // move within one folder follows the same path as a move between folders.
    auto siblings = without_moved(children(db, project_id, parent));
    auto at = siblings.end();
    // Moving d before b in a, b, c, d: without d the list is a, b, c, the insertion gives a, d, b,
    // c, and write_order changes only d, b and c. When `before` is not among the siblings, find
    // returns the end and the nodes go last.
    if (before) at = std::find(siblings.begin(), siblings.end(), *before);
    std::vector<std::string> ids;
    for (const auto& m : moved) ids.push_back(m.id);
    siblings.insert(at, ids.begin(), ids.end());
    // Written for nodes that stay under the same parent too, where it changes nothing.
    auto reparent = db.prepare("UPDATE documents SET parent_id = ?2 WHERE id = ?1");
    for (const auto& m : moved) {
        reparent.reset();
        reparent.bind(1, m.id).bind(2, parent).run();
    }
    // Must follow the reparenting in the same transaction, so that no reader sees the new parent
    // with the old numbers.
    write_order(db, siblings);
}

// Deletes one trash entry for good. Nodes trashed on their own earlier
// whose parent is in this entry stay in the trash, at the top level.
void erase_trash_root(Database& db, const std::string& root) {
    // Has to come first, because parent_id is declared ON DELETE CASCADE and deleting the folder
    // would take these rows along. Example: page C is trashed, then its folder F; C has root C and
    // F has root F, so erasing F first sets C's parent to NULL. The IS NULL test is separate
    // because NULL <> ?1 is not true in SQL.
    db.prepare("UPDATE documents SET parent_id = NULL WHERE parent_id IN"
               " (SELECT id FROM documents WHERE trash_root_id = ?1)"
               " AND (trash_root_id IS NULL OR trash_root_id <> ?1)")
        .bind(1, root)
        .run();
    // Removes the root and everything that was trashed with it. By the schema's rules their
    // versions go too, and cards that had one of them as a profile stay with an empty profile.
    db.prepare("DELETE FROM documents WHERE trash_root_id = ?1").bind(1, root).run();
}

// Deletes the owner's trash entries older than the retention.
void purge_expired(Database& db, const std::string& owner, TimePoint now) {
    // Compared as text in SQL, which works because stamps of one format sort in time order. An
    // entry exactly as old as the retention is kept, since the test is strictly earlier.
    const std::string cutoff = format_timestamp(now - kTrashRetention);
    // Documents, cards and versions follow the project through the cascades of the schema.
    db.prepare("DELETE FROM projects WHERE owner_id = ?1 AND deleted_at IS NOT NULL AND deleted_at < ?2")
        .bind(1, owner)
        .bind(2, cutoff)
        .run();
    // The ids are collected before anything is erased, so the query is closed when the rows it
    // read from are deleted.
    std::vector<std::string> roots;
    {
        // Says nothing about the project being live, so old entries inside a trashed project are
        // cleared too.
        auto stmt = db.prepare(
            "SELECT d.id FROM documents d JOIN projects p ON p.id = d.project_id"
            " WHERE p.owner_id = ?1 AND d.trash_root_id = d.id AND d.deleted_at < ?2");
        stmt.bind(1, owner).bind(2, cutoff);
        while (stmt.step()) roots.push_back(stmt.text(0));
    }
    for (const auto& r : roots) erase_trash_root(db, r);
}

// Checks neither the owner nor the trash. It is meant for ids that the calling method has just
// inserted in its own transaction.
DocumentRecord load_record(Database& db, const std::string& id) {
    auto stmt = db.prepare(
        std::string("SELECT d.id, d.project_id, d.parent_id, d.node_kind, d.system_role, d.title, d.status,"
                    " d.sort_order, d.created_at, d.updated_at, d.deleted_at, d.scan_state, d.content_json,"
                    " d.content_text, ") +
        kFigureColumns + " FROM documents d WHERE d.id = ?1");
    stmt.bind(1, id);
    if (!stmt.step()) throw NotFound("document not found");
    DocumentRecord d;
    d.id = stmt.text(0);
    d.project_id = stmt.text(1);
    d.parent_id = stmt.optional_text(2);
    d.node_kind = stmt.text(3);
    d.system_role = stmt.optional_text(4);
    d.title = stmt.text(5);
    d.status = stmt.text(6);
    d.sort_order = stmt.integer(7);
    d.created_at = stmt.text(8);
    d.updated_at = stmt.text(9);
    d.deleted_at = stmt.optional_text(10);
    d.scan_state = stmt.text(11);
    d.content_json = stmt.text(12);
    d.content_text = stmt.text(13);
    // Fourteen columns, 0 to 13, stand before the figures. A column added to the list ahead of
    // them moves this number.
    d.figures = read_figures(stmt, 14, d.content_text);
    return d;
}

// The white space a blank text is made of.
constexpr char kBlank[] = " \t\r\n\f\v";

// An empty string is blank too, as nothing is found in it. The search goes byte by byte, so white
// space outside ASCII, such as a no-break space in UTF-8, counts as text.
bool blank_text(const std::string& s) {
    return s.find_first_not_of(kBlank) == std::string::npos;
}

// A document starts with one empty paragraph, while a folder gets an empty string as its body.
const char* const kEmptyDocument = R"({"type":"doc","content":[{"type":"paragraph"}]})";

// The scan state after the text changed to `text`.
std::string scan_state_after(const std::string& current, const std::string& text) {
    // Blankness wins over any earlier state. Otherwise new text turns "fresh" into "outdated", and
    // turns "empty" or "unread" into "never_scanned"; a text that is already "outdated" stays so.
    if (blank_text(text)) return "empty";
    if (current == "fresh") return "outdated";
    if (current == "empty" || current == "unread") return "never_scanned";
    return current;
}

// The two forms of one text, which must always be passed and stored together.
struct Body {
    std::string content_json;
    std::string content_text;
    std::optional<std::int64_t> words; // stored with the text, when known
};

// Does no owner check, so the caller must have looked the document up first. Whatever was written
// earlier in the same transaction is what it returns, so it has to run before write_body when the
// old text is wanted.
Body current_body(Database& db, const std::string& id) {
    auto stmt = db.cached("SELECT content_json, content_text, text_words FROM documents WHERE id = ?1");
    stmt->bind(1, id);
    if (!stmt->step()) throw NotFound("document not found");
    Body body{stmt->text(0), stmt->text(1), std::nullopt};
    // Left empty for a row without stored figures, in which case insert_version counts the words
    // itself.
    if (!stmt->is_null(2)) body.words = stmt->integer(2);
    return body;
}

// Keeps a body as a version of the document; its summary.
VersionSummary insert_version(Database& db, const std::string& document_id, const std::string& kind,
                              const std::string& summary, const Body& body, const std::string& at) {
    // Counting goes through the whole text, so the stored number is preferred when there is one.
    const std::int64_t words = body.words ? *body.words : manuscript::text_figures(body.content_text).stats.words;
    // The time is passed in rather than taken here, so a caller can give the version and its own
    // save one moment. The caller also owns the transaction.
    VersionSummary v{random_id(), kind, summary, at, words};
    db.cached("INSERT INTO document_versions (id, document_id, kind, summary, content_json, content_text,"
              " word_count, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        ->bind(1, v.id)
        .bind(2, document_id)
        .bind(3, kind)
        .bind(4, summary)
        .bind(5, body.content_json)
        .bind(6, body.content_text)
        .bind(7, v.word_count)
        .bind(8, at)
        .run();
    return v;
}

std::int64_t version_count(Database& db, const std::string& document_id) {
    auto stmt = db.cached("SELECT COUNT(*) FROM document_versions WHERE document_id = ?1");
    stmt->bind(1, document_id);
    // COUNT(*) without grouping yields exactly one row even when there are no versions, so the
    // result of the step needs no check.
    stmt->step();
    return stmt->integer(0);
}

// The newest version's creation time, in milliseconds.
std::optional<std::int64_t> latest_version_at(Database& db, const std::string& document_id) {
    // Versions of every kind count, so one kept by hand also puts off the next automatic one.
    auto stmt = db.cached("SELECT MAX(created_at) FROM document_versions WHERE document_id = ?1");
    stmt->bind(1, document_id);
    // MAX over no rows still gives one row, holding NULL, so the NULL test is the one that finds a
    // document without versions. A stamp that cannot be parsed gives none as well.
    if (!stmt->step() || stmt->is_null(0)) return std::nullopt;
    return parse_timestamp(stmt->text(0));
}

// A version of a live document of the owner.
VersionRecord owned_version(Database& db, const std::string& owner, const std::string& version_id) {
    // Ownership is reached through the document and its project, as a version row names neither
    // owner nor project. Versions of a trashed document are not found until it is restored.
    auto stmt = db.cached(
        "SELECT v.id, v.kind, v.summary, v.created_at, v.word_count, v.document_id, v.content_json, v.content_text"
        " FROM document_versions v JOIN documents d ON d.id = v.document_id JOIN projects p ON p.id = d.project_id"
        " WHERE v.id = ?1 AND p.owner_id = ?2 AND p.deleted_at IS NULL AND d.deleted_at IS NULL");
    stmt->bind(1, version_id).bind(2, owner);
    if (!stmt->step()) throw NotFound("version not found");
    VersionRecord v;
    v.id = stmt->text(0);
    v.kind = stmt->text(1);
    v.summary = stmt->text(2);
    v.created_at = stmt->text(3);
    v.word_count = stmt->integer(4);
    v.document_id = stmt->text(5);
    v.content_json = stmt->text(6);
    v.content_text = stmt->text(7);
    return v;
}

// Replaces the body and its figures; the new version stamp.
std::string write_body(Database& db, const Node& node, const Body& body, const manuscript::TextFigures& figures,
                       const std::string& scan_state, const std::optional<std::string>& written_by, TimePoint now) {
    // Builds on the stamp the node had when it was read, so the result is later than the version
    // any client may hold.
    const std::string version = next_version(node.updated_at, now);
    // kSetFigures ends at ?9, so the remaining columns go on from ?10. The body and its figures
    // are changed by one statement and cannot drift apart.
    auto stmt = db.cached(std::string("UPDATE documents SET ") + kSetFigures +
                          ", content_json = ?10, content_text = ?11, updated_at = ?12, scan_state = ?13,"
                          " written_by = ?14 WHERE id = ?1");
    // This updates the document alone and leaves the project's stamp as it was; project_pulse
    // makes up for that by looking at both.
    stmt->bind(1, node.id);
    bind_figures(*stmt, 2, figures);
    stmt->bind(10, body.content_json)
        .bind(11, body.content_text)
        .bind(12, version)
        .bind(13, scan_state)
        .bind(14, written_by)
        .run();
    return version;
}

// The figures of an empty text (new documents, folders).
const manuscript::TextFigures& empty_figures() {
    // Counted at the first call and then shared. Initialisation of a local static runs once even
    // with several threads, and the returned reference stays valid.
    static const manuscript::TextFigures figures = manuscript::text_figures("");
    return figures;
}

} // namespace

// Times come from the given clock, including the age limits of trash and versions, so the caller
// controls what "now" is.
SqliteWorkspaceStore::SqliteWorkspaceStore(std::shared_ptr<Pool> pool, Clock clock, VersionPolicy versions)
    : pool_(std::move(pool)), clock_(std::move(clock)), policy_(versions) {}

// Reads the clock afresh on each call. Methods that need one moment for several rows keep the
// result in a local.
std::string SqliteWorkspaceStore::now() const { return format_timestamp(clock_()); }

// Works in three passes, projects first, then documents, then cards, and joins them in memory
// through `index`. An absent project_id means all live projects of the owner; an unknown one gives
// an empty list, not an error.
std::vector<ProjectRecord> SqliteWorkspaceStore::projects(
    const std::string& owner_id, const std::optional<std::string>& project_id, bool with_content) {
    auto db = pool_->acquire();
    // One read transaction, so the projects and their nodes are one snapshot.
    ReadSnapshot snapshot(*db);

    std::vector<ProjectRecord> out;
    // Maps a project id to its position in `out`. Positions stay right while the vector grows,
    // which pointers to its elements would not.
    std::map<std::string, std::size_t> index;
    {
        auto stmt = db->prepare(
            "SELECT id, owner_id, name, kind, language, is_sample, publishing_json, sort_order,"
            " created_at, updated_at FROM projects"
            " WHERE owner_id = ?1 AND deleted_at IS NULL AND (?2 IS NULL OR id = ?2)"
            " ORDER BY sort_order, created_at, id");
        // An absent project_id arrives as NULL and switches the second condition off, so one query
        // serves both a single project and all of them.
        stmt.bind(1, owner_id).bind(2, project_id);
        while (stmt.step()) {
            ProjectRecord p;
            p.id = stmt.text(0);
            p.owner_id = stmt.text(1);
            p.name = stmt.text(2);
            p.kind = stmt.text(3);
            p.language = stmt.text(4);
            p.is_sample = stmt.integer(5) != 0;
            p.publishing_json = stmt.text(6);
            p.sort_order = stmt.integer(7);
            p.created_at = stmt.text(8);
            p.updated_at = stmt.text(9);
            // Taken before the push, when the current size is the position the project is about to
            // get.
            index[p.id] = out.size();
            out.push_back(std::move(p));
        }
    }
    // Without projects there is nothing to hang documents or cards on, so the larger queries are
    // skipped.
    if (out.empty()) return out;
    {
        // Without content, a body is read only to count figures not stored yet.
        auto stmt = db->cached(
            std::string("SELECT d.id, d.project_id, d.parent_id, d.node_kind, d.system_role, d.title, d.status,"
                        " d.sort_order, d.created_at, d.updated_at, d.scan_state,"
                        " CASE WHEN ?3 THEN d.content_json END,"
                        " CASE WHEN ?3 OR d.text_words IS NULL THEN d.content_text END,"
                        " (SELECT COUNT(*) FROM document_versions v WHERE v.document_id = d.id), ") +
            kFigureColumns +
            " FROM documents d JOIN projects p ON p.id = d.project_id"
            " WHERE p.owner_id = ?1 AND p.deleted_at IS NULL AND d.deleted_at IS NULL"
            " AND (?2 IS NULL OR p.id = ?2)"
            " ORDER BY d.project_id, d.sort_order, d.created_at, d.id");
        // The flag is ?3 in the two CASE expressions, which decide for each row whether the bodies
        // are read at all.
        stmt->bind(1, owner_id).bind(2, project_id).bind(3, std::int64_t{with_content ? 1 : 0});
        while (stmt->step()) {
            DocumentRecord d;
            d.id = stmt->text(0);
            d.project_id = stmt->text(1);
            d.parent_id = stmt->optional_text(2);
            d.node_kind = stmt->text(3);
            d.system_role = stmt->optional_text(4);
            d.title = stmt->text(5);
            d.status = stmt->text(6);
            d.sort_order = stmt->integer(7);
            d.created_at = stmt->text(8);
            d.updated_at = stmt->text(9);
            d.scan_state = stmt->text(10);
            d.content_json = stmt->text(11);
            d.content_text = stmt->text(12);
            d.version_count = stmt->integer(13);
            // Must come before the text is cleared below, because a row without stored figures is
            // counted from it.
            d.figures = read_figures(*stmt, 14, d.content_text);
            // The text may have been loaded only for counting. Clearing it gives every document
            // the same shape, instead of a text on just those rows that had no figures.
            if (!with_content) d.content_text.clear();
            auto it = index.find(d.project_id);
            // Documents arrive sorted by their number among siblings, not by depth, so a child may
            // come before its folder. Whoever builds the tree has to link by parent_id.
            if (it != index.end()) out[it->second].documents.push_back(std::move(d));
        }
    }
    // Characters and locations share one record type and one reading loop. The location query
    // selects '' in the three places where it has no column, so the positions match in both
    // rounds.
    for (const bool characters : {true, false}) {
        auto stmt = db->prepare(
            characters
                ? "SELECT c.id, c.project_id, c.name, c.aliases_json, c.summary, c.characteristics, c.role,"
                  " c.pov, c.status, c.evidence_json, c.source_documents_json, c.profile_document_id, c.sort_order"
                  " FROM characters c JOIN projects p ON p.id = c.project_id"
                  " WHERE p.owner_id = ?1 AND p.deleted_at IS NULL AND (?2 IS NULL OR p.id = ?2)"
                  " ORDER BY c.sort_order, c.created_at, c.id"
                : "SELECT c.id, c.project_id, c.name, c.aliases_json, c.summary, '', '', '', c.status,"
                  " c.evidence_json, c.source_documents_json, c.profile_document_id, c.sort_order"
                  " FROM locations c JOIN projects p ON p.id = c.project_id"
                  " WHERE p.owner_id = ?1 AND p.deleted_at IS NULL AND (?2 IS NULL OR p.id = ?2)"
                  " ORDER BY c.sort_order, c.created_at, c.id");
        stmt.bind(1, owner_id).bind(2, project_id);
        while (stmt.step()) {
            CardRecord c;
            c.id = stmt.text(0);
            c.name = stmt.text(2);
            c.aliases_json = stmt.text(3);
            c.summary = stmt.text(4);
            c.characteristics = stmt.text(5);
            c.role = stmt.text(6);
            c.pov = stmt.text(7);
            c.status = stmt.text(8);
            c.evidence_json = stmt.text(9);
            c.source_documents_json = stmt.text(10);
            c.profile_document_id = stmt.optional_text(11);
            c.sort_order = stmt.integer(12);
            // Column 1 is the project id, which the record itself does not carry; it only decides
            // which project the card goes to.
            auto it = index.find(stmt.text(1));
            if (it == index.end()) continue;
            (characters ? out[it->second].characters : out[it->second].locations).push_back(std::move(c));
        }
    }
    return out;
}

// Builds the tree from the top: the brief at position 0, then the system folders, then the seed
// nodes, then the cards that may point to them. All of it is one transaction, so a failure half
// way does not leave a partly filled project.
std::string SqliteWorkspaceStore::create_project(const NewProject& np) {
    // One moment for all rows of the new project. The local hides the method of the same name,
    // hence `this->`.
    const std::string now = this->now();
    const std::string project_id = random_id();
    auto brief = manuscript::document_from_plain_text(np.brief);
    std::string brief_json = brief.tree.dump();
    std::string brief_text = brief.text;
    // A ready document replaces both forms at once, so that the JSON and the plain text still
    // describe the same brief.
    if (np.brief_document) {
        brief_json = np.brief_document->first;
        brief_text = np.brief_document->second;
    }

    auto db = pool_->acquire();
    Database::Transaction tx(*db);

    std::int64_t order = 0;
    {
        // Trashed projects are counted too, so a project that is restored later does not share its
        // number with this one. With the numbers 0, 1, 2 the new one gets 3; without projects MAX
        // is NULL and COALESCE gives 0.
        auto stmt = db->prepare(
            "SELECT COALESCE(MAX(sort_order) + 1, 0) FROM projects WHERE owner_id = ?1");
        stmt.bind(1, np.owner_id);
        if (stmt.step()) order = stmt.integer(0);
    }
    db->prepare(
          "INSERT INTO projects (id, owner_id, name, kind, is_sample, sort_order, created_at, updated_at)"
          " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)")
        .bind(1, project_id)
        .bind(2, np.owner_id)
        .bind(3, np.name)
        .bind(4, np.kind)
        .bind(5, std::int64_t{np.is_sample ? 1 : 0})
        .bind(6, order)
        .bind(7, now)
        .run();

    // Prepared once and used by `add` for every node. ?13 fills both time columns, so a new node
    // starts with equal creation and update stamps.
    auto insert = db->prepare(
        "INSERT INTO documents (id, project_id, parent_id, node_kind, system_role, title, status,"
        " sort_order, scan_state, content_json, content_text, synopsis, created_at, updated_at,"
        " text_preview, text_characters, text_chars, text_chars_no_spaces, text_words, text_sentences,"
        " text_paragraphs, text_lines)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)");
    // Inserts one node and returns its new id, which the code below records so that later nodes
    // and cards can refer to it. It does not choose positions; callers keep the numbers.
    auto add = [&](const std::optional<std::string>& parent, std::string_view kind,
                   const std::optional<std::string>& role, std::string_view title, std::string_view status,
                   std::int64_t position, std::string_view json, std::string_view text,
                   const std::optional<std::string>& synopsis) {
        // Ids are made here for every node, so a seed never brings its own and refers to others by
        // index instead.
        std::string id = random_id();
        insert.reset();
        insert.bind(1, id)
            .bind(2, project_id)
            .bind(3, parent)
            .bind(4, kind)
            .bind(5, role)
            .bind(6, title)
            .bind(7, status)
            .bind(8, position)
            .bind(9, std::string_view(blank_text(std::string(text)) ? "empty" : "never_scanned"))
            .bind(10, json)
            .bind(11, text)
            .bind(12, synopsis)
            .bind(13, now);
        // Folders come with an empty text and take the shared figures instead of a fresh count.
        // The figures start at ?14, right after the time.
        bind_figures(insert, 14, text.empty() ? empty_figures() : manuscript::text_figures(text));
        insert.run();
        return id;
    };
    // ensure_brief later looks this node up by its title among the top-level documents, not by a
    // stored id.
    add(std::nullopt, "document", std::nullopt, kBriefTitle, "draft", 0, brief_json, brief_text, std::nullopt);
    // Position 0 is taken by the brief. With two system folders they would get 1 and 2, and the
    // first top-level seed node 3.
    std::int64_t position = 1;
    // Lets a seed node name its folder by role, since the ids exist only once the rows are
    // inserted.
    std::map<std::string, std::string> system_folder_ids;
    for (const auto& folder : kSystemFolders)
        system_folder_ids[folder.role] =
            add(std::nullopt, "folder", std::string(folder.role), folder.title, "draft", position++, "", "",
                std::nullopt);

    // Seed nodes come in tree order, parents first.
    std::vector<std::string> seeded;
    // One running number for each parent. A parent met for the first time starts at 0, as the map
    // creates a zero entry; only the top level needs a starting value.
    std::map<std::optional<std::string>, std::int64_t> next_position;
    next_position[std::nullopt] = position;
    for (const auto& node : np.nodes) {
        std::optional<std::string> parent;
        // An index into the nodes seeded so far. One that points to a later node makes at() throw,
        // which ends the method before the commit.
        if (node.parent) parent = seeded.at(*node.parent);
        // When a seed names both a parent and a system folder, the folder wins, as this line runs
        // second.
        if (node.system_folder) parent = system_folder_ids.at(*node.system_folder);
        auto& at = next_position[parent];
        seeded.push_back(add(parent, node.node_kind, std::nullopt, node.title, node.status, at++,
                             node.content_json, node.content_text, node.synopsis));
    }
    // Characters and locations are numbered separately, each from 0 in the order of the seeds.
    std::int64_t character_order = 0, location_order = 0;
    for (const auto& seed : np.cards) {
        std::optional<std::string> profile;
        // The profile document must be among the seed nodes; the index is turned into the id it
        // was given above.
        if (seed.profile) profile = seeded.at(*seed.profile);
        const auto& c = seed.card;
        // Any other kind is stored as a location, which has no columns for characteristics, role
        // and point of view.
        if (seed.kind == "character") {
            db->prepare("INSERT INTO characters (id, project_id, name, aliases_json, summary, characteristics,"
                        " role, pov, status, profile_document_id, sort_order, created_at, updated_at)"
                        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)")
                .bind(1, random_id())
                .bind(2, project_id)
                .bind(3, c.name)
                .bind(4, c.aliases_json)
                .bind(5, c.summary)
                .bind(6, c.characteristics)
                .bind(7, c.role)
                .bind(8, c.pov)
                .bind(9, c.status)
                .bind(10, profile)
                .bind(11, character_order++)
                .bind(12, now)
                .run();
        } else {
            db->prepare("INSERT INTO locations (id, project_id, name, aliases_json, summary, status,"
                        " profile_document_id, sort_order, created_at, updated_at)"
                        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)")
                .bind(1, random_id())
                .bind(2, project_id)
                .bind(3, c.name)
                .bind(4, c.aliases_json)
                .bind(5, c.summary)
                .bind(6, c.status)
                .bind(7, profile)
                .bind(8, location_order++)
                .bind(9, now)
                .run();
        }
    }
    tx.commit();
    return project_id;
}

// An absent field arrives as NULL, and COALESCE then keeps the stored value. An empty string is
// not NULL and would replace it.
void SqliteWorkspaceStore::update_project(const std::string& owner_id, const std::string& project_id,
                                          const ProjectChanges& changes) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // Without this check an UPDATE for a foreign or trashed id would still match, as it filters on
    // the id alone.
    require_live_project(*db, owner_id, project_id);
    db->prepare("UPDATE projects SET name = COALESCE(?2, name), language = COALESCE(?3, language),"
                " kind = COALESCE(?4, kind) WHERE id = ?1")
        .bind(1, project_id)
        .bind(2, changes.name)
        .bind(3, changes.language)
        .bind(4, changes.kind)
        .run();
    touch_project(*db, project_id, clock_());
    tx.commit();
}

// The first removal sends a project to the trash and a second one deletes it. A sample project
// skips the trash.
ProjectRemoval SqliteWorkspaceStore::remove_project(const std::string& owner_id, const std::string& project_id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    bool sample = false, trashed = false;
    {
        // Does not ask for a live project, since one in the trash has to be found here to be
        // deleted for good.
        auto stmt = db->prepare("SELECT is_sample, deleted_at IS NOT NULL FROM projects WHERE id = ?1 AND owner_id = ?2");
        stmt.bind(1, project_id).bind(2, owner_id);
        if (!stmt.step()) throw NotFound("project not found");
        sample = stmt.integer(0) != 0;
        trashed = stmt.integer(1) != 0;
    }
    ProjectRemoval outcome;
    if (sample || trashed) {
        // The cascades of the schema take the documents, versions and cards along.
        db->prepare("DELETE FROM projects WHERE id = ?1").bind(1, project_id).run();
        outcome = ProjectRemoval::deleted;
    } else {
        // Only the project row is marked. Its documents keep their own state and are hidden
        // because the queries ask for a live project, so restoring means clearing this one field.
        db->prepare("UPDATE projects SET deleted_at = ?2 WHERE id = ?1").bind(1, project_id).bind(2, now()).run();
        outcome = ProjectRemoval::trashed;
    }
    tx.commit();
    return outcome;
}

// Projects that are not named follow after the named ones in their present order. With a, b, c, d
// and the ids c, a the result is c, a, b, d.
void SqliteWorkspaceStore::reorder_projects(const std::string& owner_id, const std::vector<std::string>& ids) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    std::set<std::string> seen;
    for (const auto& id : ids) {
        // The insert reports false for an id seen before. A repeated id would otherwise stand in
        // the list twice and end up with the later number.
        if (!seen.insert(id).second) throw Refused("projectIds", "must not name a project twice");
        require_live_project(*db, owner_id, id);
    }
    std::vector<std::string> order = ids;
    {
        auto stmt = db->prepare("SELECT id FROM projects WHERE owner_id = ?1 AND deleted_at IS NULL"
                                " ORDER BY sort_order, created_at, id");
        stmt.bind(1, owner_id);
        while (stmt.step()) {
            auto id = stmt.text(0);
            // `seen` holds exactly the named ids, so a project goes into the list either from the
            // request or from here.
            if (!seen.count(id)) order.push_back(id);
        }
    }
    // Every live project gets its number anew from 0. The projects' stamps are not changed by a
    // new order.
    auto update = db->prepare("UPDATE projects SET sort_order = ?2 WHERE id = ?1");
    for (std::size_t i = 0; i < order.size(); ++i) {
        update.reset();
        update.bind(1, order[i]).bind(2, static_cast<std::int64_t>(i)).run();
    }
    tx.commit();
}

// Returns the existing brief when there is one, so repeated calls give the same id and write
// nothing.
std::string SqliteWorkspaceStore::ensure_brief(const std::string& owner_id, const std::string& project_id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    require_live_project(*db, owner_id, project_id);
    {
        // Accepts either of two titles. The comparison title = ?2 yields 1 or 0, so sorting it
        // downwards puts a document titled kBriefTitle ahead of one titled kSketchTitle, whatever
        // their places in the tree.
        auto stmt = db->prepare(
            "SELECT id FROM documents WHERE project_id = ?1 AND parent_id IS NULL AND deleted_at IS NULL"
            " AND node_kind = 'document' AND title IN (?2, ?3)"
            " ORDER BY title = ?2 DESC, sort_order, created_at, id LIMIT 1");
        stmt.bind(1, project_id).bind(2, kBriefTitle).bind(3, kSketchTitle);
        // Leaves without a commit, as nothing has been written up to here.
        if (stmt.step()) return stmt.text(0);
    }
    const std::string id = random_id();
    const std::string at = now();
    auto insert = db->prepare("INSERT INTO documents (id, project_id, parent_id, node_kind, title, sort_order,"
                              " scan_state, content_json, content_text, created_at, updated_at,"
                              " text_preview, text_characters, text_chars, text_chars_no_spaces, text_words,"
                              " text_sentences, text_paragraphs, text_lines)"
                              " VALUES (?1, ?2, NULL, 'document', ?3, ?4, 'empty', ?5, '', ?6, ?6,"
                              " ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    // The new brief goes behind the live top-level nodes. Its text is empty, so the scan state and
    // content_text are written as constants in the statement.
    insert.bind(1, id)
        .bind(2, project_id)
        .bind(3, kBriefTitle)
        .bind(4, static_cast<std::int64_t>(children(*db, project_id, std::nullopt).size()))
        .bind(5, kEmptyDocument)
        .bind(6, at);
    // Seven is the number after the time, which is bound once as ?6 and used for both stamps.
    bind_figures(insert, 7, empty_figures());
    insert.run();
    touch_project(*db, project_id, clock_());
    tx.commit();
    return id;
}

// A cheap way to notice changes: the caller compares the revision and the row count with those it
// saw before, without loading the tree.
ProjectPulse SqliteWorkspaceStore::project_pulse(const std::string& owner_id, const std::string& project_id) {
    auto db = pool_->acquire();
    // The ownership check and the counts come from one state of the database.
    ReadSnapshot snapshot(*db);
    require_live_project(*db, owner_id, project_id);
    ProjectPulse pulse;
    auto stmt = db->prepare(
        "SELECT p.updated_at, (SELECT MAX(updated_at) FROM documents WHERE project_id = p.id AND deleted_at IS NULL),"
        " (SELECT COUNT(*) FROM documents WHERE project_id = p.id AND deleted_at IS NULL)"
        " FROM projects p WHERE p.id = ?1");
    stmt.bind(1, project_id);
    if (stmt.step()) {
        std::string revision = stmt.text(0);
        // Saving a text stamps the document but not the project, while a move or rename stamps the
        // project but not the document, so the later of the two is taken. If the project stands at
        // 10:00 and its newest document at 10:05, the revision is 10:05. Comparing as text follows
        // time order, as in purge_expired.
        if (auto latest = stmt.optional_text(1); latest && *latest > revision) revision = *latest;
        if (!revision.empty()) pulse.revision = revision;
        pulse.rows = stmt.integer(2);
    }
    return pulse;
}

// A new node goes last among the children of its parent and starts without text.
DocumentRecord SqliteWorkspaceStore::create_node(const std::string& owner_id, const std::string& project_id,
                                                 const NewNode& node) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    require_live_project(*db, owner_id, project_id);
    if (node.parent_id) {
        auto parent = find_live_node(*db, owner_id, *node.parent_id);
        // A missing parent is an error of its own kind; the refusals after it are for a parent
        // that exists but cannot take the node.
        if (!parent) throw NotFound("parentId: no such folder");
        if (parent->project_id != project_id) throw Refused("parentId", "must be a folder of the same project");
        if (parent->node_kind != "folder") throw Refused("parentId", "must be a folder");
        // Both node kinds are turned away from a system folder; the kind only selects the wording.
        if (parent->is_system_folder())
            throw Refused("parentId", node.node_kind == "folder"
                                          ? "system folders are managed from cards"
                                          : "a document in a system folder can only come from a card");
    }
    std::int64_t position = 0;
    {
        // The highest number plus one, not a count, because trashing leaves gaps: children
        // numbered 0, 1, 3 give 4, where a count would give 3 again.
        auto stmt = db->prepare("SELECT COALESCE(MAX(sort_order) + 1, 0) FROM documents"
                                " WHERE project_id = ?1 AND parent_id IS ?2 AND deleted_at IS NULL");
        stmt.bind(1, project_id).bind(2, node.parent_id);
        if (stmt.step()) position = stmt.integer(0);
    }
    const bool folder = node.node_kind == "folder";
    const std::string id = random_id();
    auto insert = db->cached("INSERT INTO documents (id, project_id, parent_id, node_kind, title, sort_order,"
                             " scan_state, content_json, content_text, created_at, updated_at,"
                             " text_preview, text_characters, text_chars, text_chars_no_spaces, text_words,"
                             " text_sentences, text_paragraphs, text_lines)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'empty', ?7, '', ?8, ?8,"
                             " ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
    // ?8 serves as both stamps, so the figures begin at ?9.
    insert->bind(1, id)
        .bind(2, project_id)
        .bind(3, node.parent_id)
        .bind(4, node.node_kind)
        .bind(5, node.title)
        .bind(6, position)
        .bind(7, std::string_view(folder ? "" : kEmptyDocument))
        .bind(8, now());
    bind_figures(*insert, 9, empty_figures());
    insert->run();
    touch_project(*db, project_id, clock_());
    // Read back instead of put together by hand, so the record shows what the schema filled in,
    // such as the default status. It is read before the commit and sees this transaction's own
    // insert.
    auto record = load_record(*db, id);
    tx.commit();
    return record;
}

// Changes the title, the status or both; an absent one is kept through COALESCE.
void SqliteWorkspaceStore::update_node(const std::string& owner_id, const std::string& id,
                                       const NodeChanges& changes) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto node = live_node(*db, owner_id, id);
    // Only the title is protected: a request that changes just the status of a system folder goes
    // through.
    if (changes.title && node.is_system_folder()) throw Refused("title", "system folders cannot be renamed");
    db->prepare("UPDATE documents SET title = COALESCE(?2, title), status = COALESCE(?3, status) WHERE id = ?1")
        .bind(1, id)
        .bind(2, changes.title)
        .bind(3, changes.status)
        .run();
    touch_project(*db, node.project_id, clock_());
    tx.commit();
}

// All or nothing: an id that is not found throws before the commit, so the nodes updated before it
// do not keep the new status.
void SqliteWorkspaceStore::set_status(const std::string& owner_id, const std::vector<std::string>& ids,
                                      const std::string& status) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // A set, so a project with many changed nodes is stamped once. The ids may belong to several
    // projects of the owner.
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

// An absent synopsis is stored as NULL and so clears the old one, unlike the absent fields of
// update_node, which mean no change.
std::optional<std::string> SqliteWorkspaceStore::set_synopsis(const std::string& owner_id, const std::string& id,
                                                              const std::optional<std::string>& synopsis) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto node = live_node(*db, owner_id, id);
    db->prepare("UPDATE documents SET synopsis = ?2 WHERE id = ?1").bind(1, id).bind(2, synopsis).run();
    touch_project(*db, node.project_id, clock_());
    tx.commit();
    return synopsis;
}

// Puts the node last under its new parent. Naming the parent it already has moves it to the end of
// its siblings.
void SqliteWorkspaceStore::move_node(const std::string& owner_id, const std::string& id,
                                     const std::optional<std::string>& parent_id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto node = live_node(*db, owner_id, id);
    if (node.is_system_folder()) throw Refused("documentId", "system folders cannot be moved");
    // The helpers take a list because reorder_nodes moves several nodes; here it has one entry.
    std::vector<Node> moved{node};
    check_destination(*db, owner_id, node.project_id, parent_id, moved, "parentId");
    // Without a node to stand before, place inserts at the end.
    place(*db, node.project_id, moved, parent_id, std::nullopt);
    touch_project(*db, node.project_id, clock_());
    tx.commit();
}

// Moves a selection as a group, right before the target or, without one, to the end of a common
// parent.
std::string SqliteWorkspaceStore::reorder_nodes(const std::string& owner_id, const std::vector<std::string>& ids,
                                                const std::optional<std::string>& target_id) {
    // The code below takes the first element of the list, which needs at least one.
    if (ids.empty()) throw Refused("documentIds", "must name at least one node");
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    std::vector<Node> nodes;
    std::set<std::string> seen;
    for (const auto& id : ids) {
        // A repeated id is skipped without an error, while reorder_projects refuses it.
        if (!seen.insert(id).second) continue;
        nodes.push_back(live_node(*db, owner_id, id));
    }
    // The first id decides the project; the loop below refuses the request if any other node lies
    // elsewhere.
    const std::string project_id = nodes.front().project_id;
    for (const auto& n : nodes) {
        if (n.project_id != project_id) throw Refused("documentIds", "must all belong to one project");
        if (n.is_system_folder()) throw Refused("documentIds", "system folders cannot be moved");
    }
    // A node inside another moved node follows its ancestor.
    std::set<std::string> inside_others;
    for (const auto& n : nodes) {
        // The list begins with the node itself, which must not count as inside itself, hence the
        // step past the first entry. The node was found live above, so there is a first entry.
        auto sub = live_subtree(*db, n.id);
        inside_others.insert(sub.begin() + 1, sub.end());
    }
    // The first node that was asked for, which is what the caller gets back even when it moves
    // only as part of its ancestor.
    const std::string first_id = nodes.front().id;
    // When a folder and a page in it are both selected, only the folder is placed and the page
    // keeps its parent. Moving both would flatten the branch.
    std::vector<Node> moved;
    for (const auto& n : nodes)
        if (!inside_others.count(n.id)) moved.push_back(n);
    // The order of the tree counts, not the order of the request: c and a, selected in that order,
    // arrive as a, c. Nodes from different folders are compared by their numbers alone, then by
    // creation time and id.
    std::stable_sort(moved.begin(), moved.end(), [](const Node& a, const Node& b) {
        if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
        if (a.created_at != b.created_at) return a.created_at < b.created_at;
        return a.id < b.id;
    });

    std::optional<std::string> parent;
    if (target_id) {
        auto target = find_live_node(*db, owner_id, *target_id);
        if (!target) throw NotFound("targetDocumentId: no such node");
        if (target->project_id != project_id)
            throw Refused("targetDocumentId", "must belong to the same project");
        // The target marks the place, so it must not move itself, be a selected node within a
        // moved one or lie anywhere below one.
        if (seen.count(target->id) || inside_others.count(target->id))
            throw Refused("targetDocumentId", "a node cannot move into itself or into its own descendant");
        // The nodes become siblings of the target. When the target is at the top level this is
        // empty, and check_destination accepts it at once.
        parent = target->parent_id;
        check_destination(*db, owner_id, project_id, parent, moved, "targetDocumentId");
    } else {
        // Without a target all nodes gather under the parent of the first one in sorted order,
        // even those that come from other folders.
        parent = moved.front().parent_id;
    }
    place(*db, project_id, moved, parent, target_id);
    touch_project(*db, project_id, clock_());
    tx.commit();
    return first_id;
}

// Copies the node with its live descendants, but not their versions. Trashed children stay behind,
// as live_subtree does not list them.
DocumentRecord SqliteWorkspaceStore::duplicate_node(const std::string& owner_id, const std::string& id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto node = live_node(*db, owner_id, id);
    if (node.is_system_folder()) throw Refused("documentId", "system folders cannot be duplicated");
    // Pages in a system folder belong to cards, so they are refused just as in create_node.
    if (node.parent_id) {
        auto parent = find_live_node(*db, owner_id, *node.parent_id);
        if (parent && parent->is_system_folder())
            throw Refused("documentId", "a document in a system folder can only come from a card");
    }
    const std::string at = now();
    // Filled as the copying goes on, so that each child can find the copy of its parent.
    std::map<std::string, std::string> copies; // original id to copy id
    // The bodies are copied inside SQLite and need not pass through this program. The figures are
    // taken over as they are, NULL included, because the text is the same. The role is set to
    // NULL, so a copy never becomes a second system folder.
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
    // The list is complete before the first insert, so the copies cannot turn up in it and be
    // copied again. Its order brings each parent before its children.
    for (const auto& original : live_subtree(*db, id)) {
        std::optional<std::string> parent;
        std::string title;
        {
            auto stmt = db->prepare("SELECT parent_id, title FROM documents WHERE id = ?1");
            stmt.bind(1, original);
            stmt.step();
            parent = stmt.optional_text(0);
            title = stmt.text(1);
        }
        // The top node keeps its parent and gets the mark, so "Chapter" becomes "Chapter (copy)".
        // Nodes below it keep their titles.
        if (original == id) {
            title += " (copy)";
        } else if (parent) {
            // Points the child at the copied folder; with the original's parent the copy would
            // stay inside the original branch.
            parent = copies.at(*parent);
        }
        const std::string new_id = random_id();
        copy.reset();
        copy.bind(1, original).bind(2, new_id).bind(3, parent).bind(4, title).bind(5, at).run();
        copies[original] = new_id;
    }
    // The copy goes right after the original.
    auto siblings = children(*db, node.project_id, node.parent_id);
    const std::string& copy_id = copies.at(id);
    // The copy took over the sort number of the original and is already in the list, at a place
    // decided by the tie rules. It is taken out and put where it belongs.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), copy_id), siblings.end());
    auto pos = std::find(siblings.begin(), siblings.end(), id);
    // Duplicating b in a, b, c gives a, b, its copy, c, numbered 0 to 3. The test for the end
    // avoids stepping past it.
    siblings.insert(pos == siblings.end() ? pos : pos + 1, copy_id);
    write_order(*db, siblings);
    touch_project(*db, node.project_id, clock_());
    // Loaded after the renumbering, so the record carries the final sort number.
    auto record = load_record(*db, copy_id);
    tx.commit();
    return record;
}

// Returns the ids of everything that went to the trash, the named node first.
std::vector<std::string> SqliteWorkspaceStore::trash_node(const std::string& owner_id, const std::string& id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto node = live_node(*db, owner_id, id);
    if (node.is_system_folder()) throw Refused("documentId", "system folders cannot be moved to the trash");
    auto ids = live_subtree(*db, id);
    const std::string at = now();
    // Every node of the branch gets the same time and the same root, which is how restore and
    // erase find the whole entry. parent_id and sort_order stay untouched, so the branch keeps its
    // shape and remembers its place. A child trashed earlier is not in the list and remains an
    // entry of its own.
    auto mark = db->prepare("UPDATE documents SET deleted_at = ?2, trash_root_id = ?3 WHERE id = ?1");
    for (const auto& n : ids) {
        mark.reset();
        mark.bind(1, n).bind(2, at).bind(3, id).run();
    }
    touch_project(*db, node.project_id, clock_());
    tx.commit();
    return ids;
}

// Reading the trash also clears out expired entries, so this needs a writing transaction and not a
// ReadSnapshot.
TrashListing SqliteWorkspaceStore::trash(const std::string& owner_id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    purge_expired(*db, owner_id, clock_());
    TrashListing listing;
    {
        // Newest first, with the id settling equal times so that the order stays the same between
        // calls.
        auto stmt = db->prepare("SELECT id, name, deleted_at FROM projects WHERE owner_id = ?1"
                                " AND deleted_at IS NOT NULL ORDER BY deleted_at DESC, id");
        stmt.bind(1, owner_id);
        while (stmt.step()) listing.projects.push_back({stmt.text(0), stmt.text(1), stmt.text(2)});
    }
    {
        // Lists only the roots, each with the number of nodes that went along: a folder trashed
        // with three pages shows 3, as the root does not count itself. Nodes of a trashed project
        // are left out, since the project is listed as a whole.
        auto stmt = db->prepare(
            "SELECT d.id, d.title, d.node_kind, p.id, p.name, d.deleted_at,"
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

// Any kind other than "project" is taken as a node.
std::string SqliteWorkspaceStore::restore(const std::string& owner_id, const std::string& kind,
                                          const std::string& id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // Runs before the lookup, so an entry past its time is gone and reported as not found rather
    // than brought back.
    purge_expired(*db, owner_id, clock_());
    if (kind == "project") {
        auto stmt = db->prepare("SELECT 1 FROM projects WHERE id = ?1 AND owner_id = ?2 AND deleted_at IS NOT NULL");
        stmt.bind(1, id).bind(2, owner_id);
        if (!stmt.step()) throw NotFound("no such project in the trash");
        // The one field that was set on trashing. Documents that had been trashed on their own
        // before stay in the trash.
        db->prepare("UPDATE projects SET deleted_at = NULL WHERE id = ?1").bind(1, id).run();
        touch_project(*db, id, clock_());
        tx.commit();
        return id;
    }
    auto root = trashed_root(*db, owner_id, id);
    // Back under its parent when that is still there, else at the top level.
    std::optional<std::string> parent = root.parent_id;
    // The parent may have been trashed or deleted since; the node would then hang under something
    // that no listing of live nodes shows.
    if (parent && !find_live_node(*db, owner_id, *parent)) parent.reset();
    // Back at its place: after the siblings that came before it.
    std::vector<std::string> siblings;
    std::size_t at = 0;
    {
        // Read while the node is still trashed, so it is not in its own list of siblings. The
        // second column tells whether a sibling sorts before it, by the same rules as children().
        auto stmt = db->prepare(
            "SELECT id, (sort_order < ?3 OR (sort_order = ?3 AND (created_at < ?4 OR (created_at = ?4 AND id < ?5))))"
            " FROM documents WHERE project_id = ?1 AND parent_id IS ?2 AND deleted_at IS NULL"
            " ORDER BY sort_order, created_at, id");
        stmt.bind(1, root.project_id).bind(2, parent).bind(3, root.sort_order).bind(4, root.created_at).bind(5, root.id);
        while (stmt.step()) {
            siblings.push_back(stmt.text(0));
            // Ends as the number of siblings up to the last one that sorts before the node. With a
            // = 0, b = 1, d = 3 left and the node at 2, `at` becomes 2 and the order is a, b, the
            // node, d.
            if (stmt.integer(1) != 0) at = siblings.size();
        }
    }
    // Selects by root, so everything trashed with the node comes back at once, while entries of
    // their own inside the branch stay where they are.
    db->prepare("UPDATE documents SET deleted_at = NULL, trash_root_id = NULL WHERE trash_root_id = ?1")
        .bind(1, id)
        .run();
    // Needed when the parent was dropped above; otherwise it writes the value that was there.
    db->prepare("UPDATE documents SET parent_id = ?2 WHERE id = ?1").bind(1, id).bind(2, parent).run();
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), id);
    // Renumbers the siblings from 0, which also closes gaps that trashing had left.
    write_order(*db, siblings);
    touch_project(*db, root.project_id, clock_());
    tx.commit();
    return id;
}

// Works on whole entries only: an id that is not the root of one is not found.
std::string SqliteWorkspaceStore::delete_trashed_node(const std::string& owner_id, const std::string& id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // Loaded before the erase, as the project id is needed afterwards and the row is gone by then.
    auto root = trashed_root(*db, owner_id, id);
    erase_trash_root(*db, id);
    touch_project(*db, root.project_id, clock_());
    tx.commit();
    return id;
}

// Returns the number of entries removed, not of rows: a trashed project with ten pages and a
// trashed folder with four pages make 2.
std::int64_t SqliteWorkspaceStore::empty_trash(const std::string& owner_id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    std::int64_t removed = 0;
    {
        // Projects go first. Nodes that were trashed inside them disappear through the cascade and
        // so are not found and counted again below.
        auto stmt = db->prepare("DELETE FROM projects WHERE owner_id = ?1 AND deleted_at IS NOT NULL");
        stmt.bind(1, owner_id).run();
        // SQLite's change count covers the rows the statement deleted itself, not those removed by
        // cascades, so each project counts as one.
        removed += db->changes();
    }
    std::vector<std::pair<std::string, std::string>> roots;
    {
        auto stmt = db->prepare(
            "SELECT d.id, d.project_id FROM documents d JOIN projects p ON p.id = d.project_id"
            " WHERE p.owner_id = ?1 AND d.deleted_at IS NOT NULL AND d.trash_root_id = d.id");
        stmt.bind(1, owner_id);
        while (stmt.step()) roots.emplace_back(stmt.text(0), stmt.text(1));
    }
    // Each project is stamped once, however many of its entries were erased.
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

// Returns the texts in the order of the ids. An id that is unknown, trashed or from another
// project is skipped without an error, so the result may be shorter than the request.
std::vector<DocumentContent> SqliteWorkspaceStore::contents(const std::string& owner_id,
                                                            const std::string& project_id,
                                                            const std::vector<std::string>& ids) {
    auto db = pool_->acquire();
    ReadSnapshot snapshot(*db);
    // Checks the owner once for the whole list; the query below then only has to tie each id to
    // this project.
    require_live_project(*db, owner_id, project_id);
    std::vector<DocumentContent> out;
    auto stmt = db->prepare("SELECT id, content_json, content_text, synopsis, updated_at FROM documents"
                            " WHERE id = ?1 AND project_id = ?2 AND deleted_at IS NULL");
    for (const auto& id : ids) {
        // Clears the previous lookup before the statement is bound to the next id.
        stmt.reset();
        stmt.bind(1, id).bind(2, project_id);
        if (!stmt.step()) continue;
        out.push_back({stmt.text(0), stmt.text(1), stmt.text(2), stmt.optional_text(3), stmt.text(4)});
    }
    return out;
}

// Checks the version, keeps the old text when one is due, then writes the new one. The order
// matters, since the kept version is copied from the row that write_body replaces.
SaveOutcome SqliteWorkspaceStore::save_content(const std::string& owner_id, const std::string& id,
                                               const ContentSave& save) {
    // Counted before the write lock is taken; stored with the text.
    manuscript::TextFigures figures = manuscript::text_figures(save.content_text);
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto node = live_node(*db, owner_id, id);
    if (node.node_kind != "document") throw Refused("contentJson", "folders have no text");
    // Without an expected stamp the save goes through whatever is stored. With one, it must match
    // the stored version, and the conflict tells who wrote last and which version stands.
    if (save.expected_updated_at) {
        auto stored = parse_timestamp(node.updated_at);
        // Compared as numbers, so a different spelling of the same moment does no harm. A stored
        // stamp that cannot be parsed counts as a conflict.
        if (!stored || *stored != *save.expected_updated_at)
            return ContentConflict{node.written_by, node.updated_at};
    }
    // One moment for both the kept version and the new stamp.
    const TimePoint at = clock_();

    // The text as it stood, kept when the newest version is old enough
    // (or there is none) and there was any text to keep.
    bool kept = false;
    // Covers manual and restore versions as well, so a text that was just kept by hand is not kept
    // again at once.
    auto latest = latest_version_at(*db, id);
    // With an interval of 1000, a newest version 999 ms old keeps nothing and one 1000 ms old
    // leads to a new one. In between, saves replace the text without a version.
    if (!latest || to_millis(at) - *latest >= policy_.auto_interval.count()) {
        // Copied inside SQLite, the body never leaves the database; a text
        // without stored figures goes the long way.
        auto copy = db->cached(
            "INSERT INTO document_versions (id, document_id, kind, summary, word_count, created_at,"
            " content_json, content_text)"
            " SELECT ?1, id, 'auto', '', text_words, ?2, content_json, content_text FROM documents"
            " WHERE id = ?3 AND text_words IS NOT NULL AND TRIM(content_text, ?4) <> ''");
        // The length 6 covers the characters of kBlank without the closing zero, so TRIM strips
        // the same set that blank_text knows.
        copy->bind(1, random_id()).bind(2, format_timestamp(at)).bind(3, id).bind(4, std::string_view(kBlank, 6));
        copy->run();
        // No row inserted has two possible reasons, a blank text or missing figures, which the
        // branch below tells apart.
        bool copied = db->changes() == 1;
        if (!copied) {
            Body before = current_body(*db, id);
            // A blank text gets no version, so opening a new document and typing in it does not
            // leave an empty entry behind.
            if (!blank_text(before.content_text)) {
                insert_version(*db, id, kAutoVersion, "", before, format_timestamp(at));
                copied = true;
            }
        }
        if (copied) {
            // LIMIT -1 means no limit, so the inner query returns all automatic versions after the
            // newest auto_limit ones. With a limit of 3 and five versions, the two oldest go.
            // Versions of other kinds are neither counted nor removed.
            db->cached("DELETE FROM document_versions WHERE id IN (SELECT id FROM document_versions"
                       " WHERE document_id = ?1 AND kind = 'auto' ORDER BY created_at DESC, rowid DESC"
                       " LIMIT -1 OFFSET ?2)")
                ->bind(1, id)
                .bind(2, policy_.auto_limit)
                .run();
            kept = true;
        }
    }

    // Derived from the state before the save and the new text, so it has to use the node as it was
    // loaded.
    const std::string scan_state = scan_state_after(node.scan_state, save.content_text);
    const std::string version = write_body(*db, node, {save.content_json, save.content_text, std::nullopt},
                                           figures, scan_state, save.written_by, at);
    tx.commit();
    // The figures are moved out last, after write_body has stored them. `kept` tells the caller
    // whether the list of versions has changed.
    return SavedContent{version, node.title, scan_state, save.content_text, std::move(figures), kept};
}

// A single query reads everything this needs, so there is no snapshot to open.
DocumentPulse SqliteWorkspaceStore::document_pulse(const std::string& owner_id, const std::string& id) {
    auto db = pool_->acquire();
    auto node = live_node(*db, owner_id, id);
    return {node.id, node.updated_at};
}

// Lists the versions without their bodies, newest first.
VersionList SqliteWorkspaceStore::versions(const std::string& owner_id, const std::string& document_id) {
    auto db = pool_->acquire();
    ReadSnapshot snapshot(*db);
    // The result is not used; the call is there for the NotFound it throws when the document is
    // not live or not the owner's.
    live_node(*db, owner_id, document_id);
    VersionList list;
    // Versions with equal times are told apart by rowid, so the one inserted later comes first.
    auto stmt = db->cached("SELECT id, kind, summary, created_at, word_count FROM document_versions"
                           " WHERE document_id = ?1 ORDER BY created_at DESC, rowid DESC");
    stmt->bind(1, document_id);
    while (stmt->step())
        list.versions.push_back({stmt->text(0), stmt->text(1), stmt->text(2), stmt->text(3), stmt->integer(4)});
    list.version_count = static_cast<std::int64_t>(list.versions.size());
    return list;
}

// Keeps the text at any time, with no minimum interval and no test for blank text, and prunes
// nothing.
VersionSummary SqliteWorkspaceStore::create_version(const std::string& owner_id, const std::string& document_id,
                                                    const std::string& summary) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto node = live_node(*db, owner_id, document_id);
    if (node.node_kind != "document") throw Refused("documentId", "folders have no text to keep");
    // Reads the text inside the transaction, so the version holds exactly what is stored at that
    // moment.
    auto v = insert_version(*db, document_id, kManualVersion, summary, current_body(*db, document_id), now());
    tx.commit();
    return v;
}

VersionRecord SqliteWorkspaceStore::version(const std::string& owner_id, const std::string& version_id) {
    auto db = pool_->acquire();
    return owned_version(*db, owner_id, version_id);
}

// Puts an old text back as a new version of the document; the version restored from stays in the
// list.
RestoredContent SqliteWorkspaceStore::restore_version(const std::string& owner_id, const std::string& version_id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto v = owned_version(*db, owner_id, version_id);
    // The version row tells which document it belongs to, but the stamp and the scan state to
    // build on come from the node.
    auto node = live_node(*db, owner_id, v.document_id);
    const TimePoint at = clock_();
    // Taken before the body is replaced, so that the restore can itself be undone through this
    // version. It is kept even when the present text is blank.
    auto backup = insert_version(*db, node.id, kRestoreVersion, "Before restoring a version",
                                 current_body(*db, node.id), format_timestamp(at));
    const std::string scan_state = scan_state_after(node.scan_state, v.content_text);
    // The writer's own text again: no connector is named for it.
    auto figures = manuscript::text_figures(v.content_text);
    // The document gets a fresh stamp, not that of the version, so a client still holding the
    // earlier one gets a conflict when it saves with it.
    const std::string updated_at = write_body(*db, node, {v.content_json, v.content_text, std::nullopt}, figures,
                                              scan_state, std::nullopt, at);
    RestoredContent out;
    // The last value is false because no automatic version was kept; the backup is reported
    // separately below.
    out.saved = SavedContent{updated_at, node.title, scan_state, v.content_text, std::move(figures), false};
    out.document_id = node.id;
    out.content_json = v.content_json;
    out.backup_version_id = backup.id;
    // Counted after the insert, so the backup is included.
    out.version_count = version_count(*db, node.id);
    tx.commit();
    return out;
}

// An owner who has saved nothing yet gets an empty result, which the caller can tell from stored
// settings.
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
    // owner_id is the primary key, so a second save hits the conflict and updates the row in
    // place. The whole JSON is replaced, not merged, so the caller must pass all settings.
    db->prepare("INSERT INTO user_settings (owner_id, settings_json, updated_at) VALUES (?1, ?2, ?3)"
                " ON CONFLICT (owner_id) DO UPDATE SET settings_json = excluded.settings_json,"
                " updated_at = excluded.updated_at")
        .bind(1, owner_id)
        .bind(2, settings_json)
        .bind(3, now())
        .run();
    tx.commit();
}

// Stores the message before any delivery. delivered_at and delivery_error stay NULL until
// record_feedback_delivery is called with the id returned here.
std::string SqliteWorkspaceStore::save_feedback(const NewFeedback& feedback) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    const std::string id = random_id();
    db->prepare("INSERT INTO feedback (id, owner_id, type, message, context_json, created_at)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, id)
        .bind(2, feedback.owner_id)
        .bind(3, feedback.type)
        .bind(4, feedback.message)
        .bind(5, feedback.context_json)
        .bind(6, now())
        .run();
    tx.commit();
    return id;
}

// Records the outcome of one attempt and overwrites that of the last. An unknown id matches no row
// and raises no error.
void SqliteWorkspaceStore::record_feedback_delivery(const std::string& feedback_id,
                                                    const std::optional<std::string>& error) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // An absent error means success: the time is set and the error cleared. With an error the time
    // goes back to NULL and the text is kept, so a row never shows both a delivery time and an
    // error.
    db->prepare("UPDATE feedback SET delivered_at = CASE WHEN ?2 IS NULL THEN ?3 ELSE NULL END,"
                " delivery_error = ?2 WHERE id = ?1")
        .bind(1, feedback_id)
        .bind(2, error)
        .bind(3, now())
        .run();
    tx.commit();
}

} // namespace penwold::store
