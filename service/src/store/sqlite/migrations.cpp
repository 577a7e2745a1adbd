// The workspace schema, one migration per version.
#include "store/sqlite/internal.hpp"

namespace penwold::store {

using namespace detail;

namespace {

// Counts and stores the figures of every document that has none yet.
void count_missing_figures(Database& db) {
    // Figures are collected first and written afterwards, in two separate passes. The update fills
    // text_words, the very column the select filters on, and SQLite leaves it undefined whether a
    // running select still sees rows changed under it on the same connection. The inner block ends
    // the select before the update is prepared. Only ids and figures stay in memory, never the
    // bodies, so the cost grows with the number of documents and not with their length.
    std::vector<std::pair<std::string, manuscript::TextFigures>> counted;
    {
        // One column stands for all eight: kSetFigures writes them in a single update, so a null
        // text_words means that none is stored. The test has no condition on deleted_at or
        // node_kind, so trashed documents and folders are counted too. The copy in migration 4
        // leaves the figure columns out of its column list, so every row is null when this runs
        // after that script. Each text is counted as its row is stepped, so one body at a time is
        // enough.
        auto stmt = db.prepare("SELECT id, content_text FROM documents WHERE text_words IS NULL");
        while (stmt.step()) counted.emplace_back(stmt.text(0), manuscript::text_figures(stmt.text(1)));
    }
    // kSetFigures uses parameters 2 to 9 and leaves 1 free for the id in the WHERE clause, so the
    // two pieces of SQL must keep that numbering between them. updated_at is left alone on purpose
    // of the count: it is the document's version stamp, and a new one would make an unchanged text
    // look edited to replace_text, which compares it with the stamp the caller expects.
    auto update = db.prepare(std::string("UPDATE documents SET ") + kSetFigures + " WHERE id = ?1");
    for (const auto& [id, figures] : counted) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before the binds on each round. On the first round it has nothing to undo.
        update.reset();
        update.bind(1, id);
        // Eight figures from parameter 2 on fill 2 to 9: the preview lands in 2, text_words in 6
        // and text_lines in 9, the order in which kSetFigures names its columns.
        bind_figures(update, 2, figures);
        update.run();
    }
}

} // namespace

// The steps build on each other and must run in ascending order. Step 2 adds columns to the
// documents table of step 1, step 3 refers to that table, and step 4 copies written_by and
// trash_root_id, which exist only after step 2. count_missing_figures belongs to step 4 and needs
// the text columns its script creates, so it can only run after that script. The list goes from 4
// to 6, so a version number is not a position in the vector.
std::vector<Migration> workspace_migrations() {
    // The query that closes entries 1 to 3 yields a row once that entry's own change is present:
    // the projects table, the written_by column, the feedback table. In entry 4, DROP TABLE
    // documents deletes the rows first when foreign keys are enforced, which would cascade into
    // document_versions before they are copied and clear the profile ids of the cards, so that
    // script depends on enforcement being off. Dropping a table also drops its indexes, hence they
    // are created again after each rename.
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

)sql",
             nullptr, false, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'projects'"},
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
)sql",
             nullptr, false, "SELECT 1 FROM pragma_table_info('documents') WHERE name = 'written_by'"},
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
)sql",
             nullptr, false, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'feedback'"},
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
)sql",
             count_missing_figures, true},
            {6, "workspace: idempotency keys of creates", R"sql(
CREATE TABLE idempotency_keys (
  owner_id TEXT NOT NULL,
  route TEXT NOT NULL,
  key TEXT NOT NULL,
  status INTEGER NOT NULL,
  body TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (owner_id, route, key)
);
CREATE INDEX idempotency_keys_by_age ON idempotency_keys (created_at);
)sql"},
    };
}

} // namespace penwold::store
