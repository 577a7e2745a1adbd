// Projects: the workspace read, create, rename, remove, order, brief, pulse.
#include "store/sqlite/internal.hpp"

#include "manuscript/plain_document.hpp"

#include <map>
#include <set>

namespace penwold::store {

using namespace detail;

// Fills the projects in three rounds of queries: the project rows, then their live nodes, then the
// character and location cards, each attached through a map from project id to position. Without a
// project_id all live projects of the owner are read. An id that is unknown, trashed or another
// owner's gives an empty list here, not an error.
std::vector<ProjectRecord> SqliteWorkspaceStore::projects(const std::string& owner_id,
                                                          const std::optional<std::string>& project_id,
                                                          bool with_content) {
    auto db = pool_->acquire();
    // One read transaction, so the projects and their nodes are one snapshot.
    ReadSnapshot snapshot(*db);

    std::vector<ProjectRecord> out;
    // Holds positions and not pointers, because out may move its elements while it grows.
    std::map<std::string, std::size_t> index;
    {
        auto stmt = db->prepare("SELECT id, owner_id, name, kind, language, is_sample, publishing_json, sort_order,"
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
            // out.size() is the position p is about to take, 0 for the first project. This must
            // come before the push, which moves p and its id away.
            index[p.id] = out.size();
            out.push_back(std::move(p));
        }
    }
    if (out.empty()) return out;
    {
        // Without content, a body is read only to count figures not stored yet.
        auto stmt = db->cached(std::string("SELECT ") + kDocumentColumns +
                               ", d.scan_state,"
                               " CASE WHEN ?3 THEN d.content_json END,"
                               " CASE WHEN ?3 OR d.text_words IS NULL THEN d.content_text END,"
                               " (SELECT COUNT(*) FROM document_versions v WHERE v.document_id = d.id), " +
                               kFigureColumns +
                               " FROM documents d JOIN projects p ON p.id = d.project_id"
                               " WHERE p.owner_id = ?1 AND p.deleted_at IS NULL AND d.deleted_at IS NULL"
                               " AND (?2 IS NULL OR p.id = ?2)"
                               " ORDER BY d.project_id, d.sort_order, d.created_at, d.id");
        // Parameter 3 switches the two CASE columns. With 0 and figures already stored, neither
        // body is fetched, so the long overflow chains stay unread; with 0 and text_words still
        // null, only the plain text comes back, for counting.
        stmt->bind(1, owner_id).bind(2, project_id).bind(3, std::int64_t{with_content ? 1 : 0});
        while (stmt->step()) {
            DocumentRecord d;
            // This takes columns 0 to 9; the reads below go on with 10 to 13, and the figures fill
            // 14 to 21. A column added to kDocumentColumns shifts all the later numbers.
            read_document_columns(*stmt, d);
            d.scan_state = stmt->text(10);
            d.content_json = stmt->text(11);
            d.content_text = stmt->text(12);
            d.version_count = stmt->integer(13);
            d.figures = read_figures(*stmt, 14, d.content_text);
            // The text may have been fetched just to count its figures. Dropping it gives a caller
            // who asked for no content the same record whether or not the figures were stored.
            if (!with_content) d.content_text.clear();
            // Rows arrive grouped by project id, not in the order of out, so the map finds the
            // right project. Within one project they keep their sort order.
            auto it = index.find(d.project_id);
            if (it != index.end()) out[it->second].documents.push_back(std::move(d));
        }
    }
    // Both kinds of card share one reading loop. The location query selects empty strings at
    // columns 5 to 7, where characters have characteristics, role and pov, so the column numbers
    // agree for both.
    for (const bool characters : {true, false}) {
        auto stmt = db->prepare(
                characters ? "SELECT c.id, c.project_id, c.name, c.aliases_json, c.summary, c.characteristics, c.role,"
                             " c.pov, c.status, c.evidence_json, c.source_documents_json, c.profile_document_id, "
                             "c.sort_order"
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
            auto it = index.find(stmt.text(1));
            if (it == index.end()) continue;
            (characters ? out[it->second].characters : out[it->second].locations).push_back(std::move(c));
        }
    }
    return out;
}

// Writes the project, its brief, the system folders, the seed nodes and the cards in one
// transaction. The order matters: nodes need the ids of their parents, and cards need the ids of
// their profile documents. A bad index or role in the seed throws before the commit.
std::string SqliteWorkspaceStore::create_project(const NewProject& np) {
    // One stamp serves every row made here, so created_at and updated_at start out equal and the
    // order among siblings rests on sort_order alone.
    const std::string now = this->now();
    const std::string project_id = base::random_id();
    auto brief = manuscript::document_from_plain_text(np.brief);
    std::string brief_json = brief.tree.dump();
    std::string brief_text = brief.text;
    // A ready-made document, as a pair of tree and plain text, takes the place of the one built
    // from np.brief.
    if (np.brief_document) {
        brief_json = np.brief_document->first;
        brief_text = np.brief_document->second;
    }

    auto db = pool_->acquire();
    Database::Transaction tx(*db);

    std::int64_t order = 0;
    {
        // Trashed projects count too, so a new project gets a number above theirs: with 0, 1 and a
        // trashed 2 it gets 3. For an owner's first project MAX is null, and COALESCE turns that
        // into 0.
        auto stmt = db->prepare("SELECT COALESCE(MAX(sort_order) + 1, 0) FROM projects WHERE owner_id = ?1");
        stmt.bind(1, np.owner_id);
        if (stmt.step()) order = stmt.integer(0);
    }
    db->prepare("INSERT INTO projects (id, owner_id, name, kind, is_sample, sort_order, created_at, updated_at,"
                " language, publishing_json)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8, ?9)")
            .bind(1, project_id)
            .bind(2, np.owner_id)
            .bind(3, np.name)
            .bind(4, np.kind)
            .bind(5, std::int64_t{np.is_sample ? 1 : 0})
            .bind(6, order)
            .bind(7, now)
            .bind(8, np.language)
            .bind(9, np.publishing_json)
            .run();

    auto insert =
            db->prepare("INSERT INTO documents (id, project_id, parent_id, node_kind, system_role, title, status,"
                        " sort_order, scan_state, content_json, content_text, synopsis, created_at, updated_at,"
                        " text_preview, text_characters, text_chars, text_chars_no_spaces, text_words, text_sentences,"
                        " text_paragraphs, text_lines)"
                        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13, ?14, ?15, ?16, ?17, "
                        "?18, ?19, ?20, ?21)");
    // Inserts one node through the shared statement and returns its new id, so that the caller can
    // use it as a parent or profile. The json and text passed in must describe the same content:
    // the scan state and the figures are taken from the text alone.
    auto add = [&](const std::optional<std::string>& parent, std::string_view kind,
                   const std::optional<std::string>& role, std::string_view title, std::string_view status,
                   std::int64_t position, std::string_view json, std::string_view text,
                   const std::optional<std::string>& synopsis) {
        std::string id = base::random_id();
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
        // Figures fill parameters 14 to 21. A text of spaces only gets the scan state "empty" but
        // is still counted here, since only a text of length zero takes the ready figures.
        bind_figures(insert, 14, text.empty() ? empty_figures() : manuscript::text_figures(text));
        insert.run();
        return id;
    };
    // The brief takes position 0 at the top level, under the title by which ensure_brief later
    // finds it. The system folders follow from 1.
    add(std::nullopt, "document", std::nullopt, kBriefTitle, "draft", 0, brief_json, brief_text, std::nullopt);
    std::int64_t position = 1;
    std::map<std::string, std::string> system_folder_ids;
    for (const auto& folder : kSystemFolders)
        system_folder_ids[folder.role] = add(std::nullopt, "folder", std::string(folder.role), folder.title, "draft",
                                             position++, "", "", std::nullopt);

    // Seed nodes come in tree order, parents first.
    std::vector<std::string> seeded;
    // One counter per parent. A parent met for the first time starts at 0, but the top level has
    // to start behind the brief and the system folders: with two folders at 1 and 2, the first
    // seeded top-level node gets 3.
    std::map<std::optional<std::string>, std::int64_t> next_position;
    next_position[std::nullopt] = position;
    for (const auto& node : np.nodes) {
        std::optional<std::string> parent;
        // node.parent is an index into the nodes already inserted, so a reference to a later node
        // makes at() throw. When a system folder is given as well, the next line lets it win.
        if (node.parent) parent = seeded.at(*node.parent);
        if (node.system_folder) parent = system_folder_ids.at(*node.system_folder);
        auto& at = next_position[parent];
        seeded.push_back(add(parent, node.node_kind, std::nullopt, node.title, node.status, at++, node.content_json,
                             node.content_text, node.synopsis));
    }
    // Characters and locations are separate lists, so each is numbered from 0.
    std::int64_t character_order = 0, location_order = 0;
    for (const auto& seed : np.cards) {
        std::optional<std::string> profile;
        // The profile is an index into the seeded nodes, which is why all nodes are inserted
        // before the first card.
        if (seed.profile) profile = seeded.at(*seed.profile);
        const auto& c = seed.card;
        // Every kind other than "character" is stored as a location, without characteristics, role
        // and pov, for which that table has no columns. Evidence and source documents are not
        // taken from the seed; they start as the column default, an empty list.
        if (seed.kind == "character") {
            db->prepare("INSERT INTO characters (id, project_id, name, aliases_json, summary, characteristics,"
                        " role, pov, status, profile_document_id, sort_order, created_at, updated_at)"
                        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)")
                    .bind(1, base::random_id())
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
                    .bind(1, base::random_id())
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

// A field left out of the changes is bound as null, and COALESCE then keeps the stored value. An
// empty string is not null, so it does overwrite. The project is touched even when no field was
// given.
void SqliteWorkspaceStore::update_project(const std::string& owner_id, const std::string& project_id,
                                          const ProjectChanges& changes) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    require_live_project(*db, owner_id, project_id);
    db->prepare("UPDATE projects SET name = COALESCE(?2, name), language = COALESCE(?3, language),"
                " kind = COALESCE(?4, kind), publishing_json = COALESCE(?5, publishing_json) WHERE id = ?1")
            .bind(1, project_id)
            .bind(2, changes.name)
            .bind(3, changes.language)
            .bind(4, changes.kind)
            .bind(5, changes.publishing_json)
            .run();
    touch_project(*db, project_id, clock_());
    tx.commit();
}

// Removal has two stages: a live project goes to the trash, and a second call on it deletes the
// row. A sample skips the trash. The project is looked up here by its own query, because a trashed
// one must be found too. A project of another owner gives the same error as one that does not
// exist.
ProjectRemoval SqliteWorkspaceStore::remove_project(const std::string& owner_id, const std::string& project_id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    bool sample = false, trashed = false;
    {
        auto stmt =
                db->prepare("SELECT is_sample, deleted_at IS NOT NULL FROM projects WHERE id = ?1 AND owner_id = ?2");
        stmt.bind(1, project_id).bind(2, owner_id);
        if (!stmt.step()) throw base::Error(base::ErrorKind::not_found, "project not found");
        sample = stmt.integer(0) != 0;
        trashed = stmt.integer(1) != 0;
    }
    ProjectRemoval outcome;
    if (sample || trashed) {
        // The tables of documents and cards refer to the project with ON DELETE CASCADE, so with
        // foreign keys enforced they go with it, and the versions go with their documents.
        db->prepare("DELETE FROM projects WHERE id = ?1").bind(1, project_id).run();
        outcome = ProjectRemoval::deleted;
    } else {
        // Only the project row is marked. Its documents keep their own deleted_at and drop out of
        // projects() because that query also asks for a live project.
        db->prepare("UPDATE projects SET deleted_at = ?2 WHERE id = ?1").bind(1, project_id).bind(2, now()).run();
        outcome = ProjectRemoval::trashed;
    }
    tx.commit();
    return outcome;
}

// The named projects come first, in the order given, and the owner's other live projects follow in
// their present order. With A, B, C, D stored and C, A asked for, the result is C, A, B, D,
// numbered 0 to 3.
void SqliteWorkspaceStore::reorder_projects(const std::string& owner_id, const std::vector<std::string>& ids) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    std::set<std::string> seen;
    // All ids are checked before the first update, so a repeated or foreign id ends the call with
    // nothing changed.
    for (const auto& id : ids) {
        if (!seen.insert(id).second)
            throw base::Error(base::ErrorKind::bad_input, "must not name a project twice").at("projectIds");
        require_live_project(*db, owner_id, id);
    }
    std::vector<std::string> order = ids;
    {
        auto stmt = db->prepare("SELECT id FROM projects WHERE owner_id = ?1 AND deleted_at IS NULL"
                                " ORDER BY sort_order, created_at, id");
        stmt.bind(1, owner_id);
        while (stmt.step()) {
            auto id = stmt.text(0);
            if (!seen.count(id)) order.push_back(id);
        }
    }
    auto update = db->prepare("UPDATE projects SET sort_order = ?2 WHERE id = ?1");
    // Only live projects are renumbered, so a trashed one keeps its old number and may share it
    // with a live one. updated_at stays as it is.
    for (std::size_t i = 0; i < order.size(); ++i) {
        update.reset();
        update.bind(1, order[i]).bind(2, static_cast<std::int64_t>(i)).run();
    }
    tx.commit();
}

// Finds the project's brief or creates an empty one, and returns its id either way. Search and
// insert share one transaction.
std::string SqliteWorkspaceStore::ensure_brief(const std::string& owner_id, const std::string& project_id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    require_live_project(*db, owner_id, project_id);
    {
        // The comparison title = ?2 yields 1 or 0, so descending order puts a document with the
        // brief title ahead of one with the sketch title, whatever their positions.
        auto stmt = db->prepare(
                "SELECT id FROM documents WHERE project_id = ?1 AND parent_id IS NULL AND deleted_at IS NULL"
                " AND node_kind = 'document' AND title IN (?2, ?3)"
                " ORDER BY title = ?2 DESC, sort_order, created_at, id LIMIT 1");
        stmt.bind(1, project_id).bind(2, kBriefTitle).bind(3, kSketchTitle);
        // Nothing has been written at this point, so leaving without a commit loses nothing.
        if (stmt.step()) return stmt.text(0);
    }
    const std::string id = base::random_id();
    const std::string at = now();
    auto insert = db->prepare("INSERT INTO documents (id, project_id, parent_id, node_kind, title, sort_order,"
                              " scan_state, content_json, content_text, created_at, updated_at,"
                              " text_preview, text_characters, text_chars, text_chars_no_spaces, text_words,"
                              " text_sentences, text_paragraphs, text_lines)"
                              " VALUES (?1, ?2, NULL, 'document', ?3, ?4, 'empty', ?5, '', ?6, ?6,"
                              " ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    // The position is the number of live top-level nodes: with siblings at 0, 1 and 2 the brief
    // gets 3 and comes last. The status is not named in the insert and falls back to the column
    // default, 'draft'.
    insert.bind(1, id)
            .bind(2, project_id)
            .bind(3, kBriefTitle)
            .bind(4, static_cast<std::int64_t>(children(*db, project_id, std::nullopt).size()))
            .bind(5, kEmptyDocument)
            .bind(6, at);
    bind_figures(insert, 7, empty_figures());
    insert.run();
    touch_project(*db, project_id, clock_());
    tx.commit();
    return id;
}

// Gives a cheap sign of change: the later of the project's own stamp and the newest stamp among
// its live documents, plus the number of live nodes. The count shows a node that came or went even
// where the newest stamp alone would not. Cards are not looked at.
ProjectPulse SqliteWorkspaceStore::project_pulse(const std::string& owner_id, const std::string& project_id) {
    auto db = pool_->acquire();
    ReadSnapshot snapshot(*db);
    require_live_project(*db, owner_id, project_id);
    ProjectPulse pulse;
    auto stmt = db->prepare("SELECT p.updated_at, (SELECT MAX(updated_at) FROM documents WHERE project_id = p.id AND "
                            "deleted_at IS NULL),"
                            " (SELECT COUNT(*) FROM documents WHERE project_id = p.id AND deleted_at IS NULL)"
                            " FROM projects p WHERE p.id = ?1");
    stmt.bind(1, project_id);
    if (stmt.step()) {
        std::string revision = stmt.text(0);
        // The stamps are compared as text, which gives the order in time only while all of them
        // share one fixed-width format. A project without live documents has no latest stamp and
        // keeps its own.
        if (auto latest = stmt.optional_text(1); latest && *latest > revision) revision = *latest;
        if (!revision.empty()) pulse.revision = revision;
        pulse.rows = stmt.integer(2);
    }
    return pulse;
}

} // namespace penwold::store
