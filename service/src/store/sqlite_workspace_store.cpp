#include "store/sqlite_workspace_store.hpp"

#include "manuscript/plain_document.hpp"

#include <map>
#include <utility>

namespace penwold::store {

std::vector<Migration> workspace_migrations() {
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
)sql"},
    };
}

SqliteWorkspaceStore::SqliteWorkspaceStore(std::shared_ptr<Pool> pool, Clock clock)
    : pool_(std::move(pool)), clock_(std::move(clock)) {}

std::vector<ProjectRecord> SqliteWorkspaceStore::projects(
    const std::string& owner_id, const std::optional<std::string>& project_id) {
    auto db = pool_->acquire();
    // One read transaction, so the projects and their nodes are one snapshot.
    db->exec("BEGIN");
    struct Rollback {
        Database& db;
        ~Rollback() {
            try { db.exec("ROLLBACK"); } catch (...) {}
        }
    } end{*db};

    std::vector<ProjectRecord> out;
    std::map<std::string, std::size_t> index;
    {
        auto stmt = db->prepare(
            "SELECT id, owner_id, name, kind, language, is_sample, publishing_json, sort_order,"
            " created_at, updated_at FROM projects"
            " WHERE owner_id = ?1 AND deleted_at IS NULL AND (?2 IS NULL OR id = ?2)"
            " ORDER BY sort_order, created_at, id");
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
            index[p.id] = out.size();
            out.push_back(std::move(p));
        }
    }
    if (out.empty()) return out;
    {
        auto stmt = db->prepare(
            "SELECT d.id, d.project_id, d.parent_id, d.node_kind, d.system_role, d.title, d.status,"
            " d.sort_order, d.created_at, d.updated_at, d.scan_state, d.content_json, d.content_text"
            " FROM documents d JOIN projects p ON p.id = d.project_id"
            " WHERE p.owner_id = ?1 AND p.deleted_at IS NULL AND d.deleted_at IS NULL"
            " AND (?2 IS NULL OR p.id = ?2)"
            " ORDER BY d.project_id, d.sort_order, d.created_at, d.id");
        stmt.bind(1, owner_id).bind(2, project_id);
        while (stmt.step()) {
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
            d.scan_state = stmt.text(10);
            d.content_json = stmt.text(11);
            d.content_text = stmt.text(12);
            auto it = index.find(d.project_id);
            if (it != index.end()) out[it->second].documents.push_back(std::move(d));
        }
    }
    return out;
}

std::string SqliteWorkspaceStore::create_project(const NewProject& np) {
    const std::string now = format_timestamp(clock_());
    const std::string project_id = random_id();
    const auto brief = manuscript::document_from_plain_text(np.brief);

    auto db = pool_->acquire();
    Database::Transaction tx(*db);

    std::int64_t order = 0;
    {
        auto stmt = db->prepare(
            "SELECT COALESCE(MAX(sort_order) + 1, 0) FROM projects WHERE owner_id = ?1");
        stmt.bind(1, np.owner_id);
        if (stmt.step()) order = stmt.integer(0);
    }
    db->prepare(
          "INSERT INTO projects (id, owner_id, name, kind, sort_order, created_at, updated_at)"
          " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)")
        .bind(1, project_id)
        .bind(2, np.owner_id)
        .bind(3, np.name)
        .bind(4, np.kind)
        .bind(5, order)
        .bind(6, now)
        .run();

    auto insert = db->prepare(
        "INSERT INTO documents (id, project_id, parent_id, node_kind, system_role, title,"
        " sort_order, scan_state, content_json, content_text, created_at, updated_at)"
        " VALUES (?1, ?2, NULL, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)");
    insert.bind(1, random_id())
        .bind(2, project_id)
        .bind(3, std::string_view("document"))
        .bind_null(4)
        .bind(5, std::string_view(kBriefTitle))
        .bind(6, std::int64_t{0})
        .bind(7, std::string_view(brief.text.empty() ? "empty" : "never_scanned"))
        .bind(8, std::string_view(brief.tree.dump()))
        .bind(9, std::string_view(brief.text))
        .bind(10, now)
        .run();
    std::int64_t position = 1;
    for (const auto& folder : kSystemFolders) {
        insert.reset();
        insert.bind(1, random_id())
            .bind(2, project_id)
            .bind(3, std::string_view("folder"))
            .bind(4, std::string_view(folder.role))
            .bind(5, std::string_view(folder.title))
            .bind(6, position++)
            .bind(7, std::string_view("empty"))
            .bind(8, std::string_view(""))
            .bind(9, std::string_view(""))
            .bind(10, now)
            .run();
    }
    tx.commit();
    return project_id;
}

std::optional<std::string> SqliteWorkspaceStore::user_settings(const std::string& owner_id) {
    auto db = pool_->acquire();
    auto stmt = db->prepare("SELECT settings_json FROM user_settings WHERE owner_id = ?1");
    stmt.bind(1, owner_id);
    if (stmt.step()) return stmt.text(0);
    return std::nullopt;
}

} // namespace penwold::store
