// The story bible's own tables: periods, charter rules and sources.
#include "bible/sqlite_card_store.hpp"

namespace penwold::bible {

// Supplies the schema step numbered 300, which creates the tables behind three card kinds:
// periods, charter rules and sources. The card store reads and writes them through its kind table,
// so a column renamed here must be renamed there too. Text columns carry defaults because the
// store first inserts a nearly bare row and fills it afterwards; sort_order and the two timestamps
// have none and must come with the insert. Each index matches the store's listing, one project's
// cards by sort_order.
std::vector<store::Migration> bible_migrations() {
    // The ON DELETE clauses act on real row deletion, and SQLite applies them only with foreign
    // keys enforced on the connection. A document that merely gets a deleted_at keeps its links,
    // which is why the store's joins test that column. The periods table has no
    // profile_document_id, and periods.evidence_json is a JSON list while charter_items.evidence
    // is plain text.
    return {
            {300, "story bible: periods, charter rules, sources", R"sql(
CREATE TABLE periods (
    id                    TEXT PRIMARY KEY,
    project_id            TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    name                  TEXT NOT NULL DEFAULT '',
    summary               TEXT NOT NULL DEFAULT '',
    status                TEXT NOT NULL DEFAULT 'to_verify',
    evidence_json         TEXT NOT NULL DEFAULT '[]',
    source_documents_json TEXT NOT NULL DEFAULT '[]',
    sort_order            INTEGER NOT NULL,
    created_at            TEXT NOT NULL,
    updated_at            TEXT NOT NULL
);
CREATE INDEX periods_by_project ON periods (project_id, sort_order);

CREATE TABLE charter_items (
    id                  TEXT PRIMARY KEY,
    project_id          TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    title               TEXT NOT NULL DEFAULT '',
    content             TEXT NOT NULL DEFAULT '',
    evidence            TEXT NOT NULL DEFAULT '',
    category            TEXT NOT NULL DEFAULT 'watchlist',
    state               TEXT NOT NULL DEFAULT 'open',
    document_id         TEXT REFERENCES documents (id) ON DELETE SET NULL,
    profile_document_id TEXT REFERENCES documents (id) ON DELETE SET NULL,
    sort_order          INTEGER NOT NULL,
    created_at          TEXT NOT NULL,
    updated_at          TEXT NOT NULL
);
CREATE INDEX charter_items_by_project ON charter_items (project_id, sort_order);

CREATE TABLE bibliography_items (
    id                  TEXT PRIMARY KEY,
    project_id          TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    title               TEXT NOT NULL DEFAULT '',
    type                TEXT NOT NULL DEFAULT 'web',
    author              TEXT NOT NULL DEFAULT '',
    year                TEXT NOT NULL DEFAULT '',
    url                 TEXT NOT NULL DEFAULT '',
    publisher           TEXT NOT NULL DEFAULT '',
    summary             TEXT NOT NULL DEFAULT '',
    relevance           TEXT NOT NULL DEFAULT '',
    reliability         TEXT NOT NULL DEFAULT 'medium',
    quote               TEXT NOT NULL DEFAULT '',
    document_id         TEXT REFERENCES documents (id) ON DELETE SET NULL,
    created_by          TEXT NOT NULL DEFAULT 'user',
    profile_document_id TEXT REFERENCES documents (id) ON DELETE SET NULL,
    sort_order          INTEGER NOT NULL,
    created_at          TEXT NOT NULL,
    updated_at          TEXT NOT NULL
);
CREATE INDEX bibliography_items_by_project ON bibliography_items (project_id, sort_order);
)sql"},
    };
}

} // namespace penwold::bible
