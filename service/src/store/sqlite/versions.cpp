// Document versions: listing, keeping one by hand, reading, restoring.
#include "store/sqlite/internal.hpp"

namespace penwold::store {

namespace detail {

// Keeps a body as a version of the document; its summary.
VersionSummary insert_version(Database& db, const std::string& document_id, const std::string& kind,
                              const std::string& summary, const Body& body, const std::string& at) {
    // Uses the word count that came with the body, and counts the text only when there is none.
    const std::int64_t words = body.words ? *body.words : manuscript::text_figures(body.content_text).stats.words;
    // The summary is built before the insert and its fields are bound to the row, so the result
    // matches what is stored without reading it back. The caller passes the time and can share it
    // with other writes.
    VersionSummary v{base::random_id(), kind, summary, at, words};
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

// The newest version's creation time, in milliseconds.
std::optional<std::int64_t> latest_version_at(Database& db, const std::string& document_id) {
    auto stmt = db.cached("SELECT MAX(created_at) FROM document_versions WHERE document_id = ?1");
    stmt->bind(1, document_id);
    // MAX gives one row even for a document without versions, with NULL in it, so the NULL test is
    // what catches that case.
    if (!stmt->step() || stmt->is_null(0)) return std::nullopt;
    return base::parse_timestamp(stmt->text(0));
}

} // namespace detail

using namespace detail;

namespace {

std::int64_t version_count(Database& db, const std::string& document_id) {
    auto stmt = db.cached("SELECT COUNT(*) FROM document_versions WHERE document_id = ?1");
    stmt->bind(1, document_id);
    // COUNT always yields a row, so the step needs no test.
    stmt->step();
    return stmt->integer(0);
}

// A version of a live document of the owner.
VersionRecord owned_version(Database& db, const std::string& owner, const std::string& version_id) {
    // The joins tie the version to its owner through document and project. An unknown id, another
    // owner's version and one whose document or project is deleted all end in the same not_found
    // error.
    auto stmt = db.cached(
            "SELECT v.id, v.kind, v.summary, v.created_at, v.word_count, v.document_id, v.content_json, v.content_text"
            " FROM document_versions v JOIN documents d ON d.id = v.document_id JOIN projects p ON p.id = d.project_id"
            " WHERE v.id = ?1 AND p.owner_id = ?2 AND p.deleted_at IS NULL AND d.deleted_at IS NULL");
    stmt->bind(1, version_id).bind(2, owner);
    if (!stmt->step()) throw base::Error(base::ErrorKind::not_found, "version not found");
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

} // namespace

VersionList SqliteWorkspaceStore::versions(const std::string& owner_id, const std::string& document_id) {
    auto db = pool_->acquire();
    ReadSnapshot snapshot(*db);
    // Called only for its check; the node itself is not needed.
    live_node(*db, owner_id, document_id);
    VersionList list;
    // Newest first. Versions with the same created_at are told apart by rowid, so the one with the
    // higher rowid comes first.
    auto stmt = db->cached("SELECT id, kind, summary, created_at, word_count FROM document_versions"
                           " WHERE document_id = ?1 ORDER BY created_at DESC, rowid DESC");
    stmt->bind(1, document_id);
    while (stmt->step())
        list.versions.push_back({stmt->text(0), stmt->text(1), stmt->text(2), stmt->text(3), stmt->integer(4)});
    // Taken from the list itself, so the two cannot disagree.
    list.version_count = static_cast<std::int64_t>(list.versions.size());
    return list;
}

VersionSummary SqliteWorkspaceStore::create_version(const std::string& owner_id, const std::string& document_id,
                                                    const std::string& summary) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto node = live_node(*db, owner_id, document_id);
    if (node.node_kind != "document")
        throw base::Error(base::ErrorKind::bad_input, "folders have no text to keep").at("documentId");
    // Keeps the body as stored at this moment; the caller supplies only the summary. Nothing
    // compares it with earlier versions, so two calls in a row keep two versions.
    auto v = insert_version(*db, document_id, kManualVersion, summary, current_body(*db, document_id), now());
    tx.commit();
    return v;
}

VersionRecord SqliteWorkspaceStore::version(const std::string& owner_id, const std::string& version_id) {
    auto db = pool_->acquire();
    return owned_version(*db, owner_id, version_id);
}

// Puts a version's body back into its document after keeping the present body as a new version, so
// a restore can itself be undone. Both writes share one transaction.
RestoredContent SqliteWorkspaceStore::restore_version(const std::string& owner_id, const std::string& version_id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto v = owned_version(*db, owner_id, version_id);
    auto node = live_node(*db, owner_id, v.document_id);
    // One clock reading serves both the backup and the document, so their times agree.
    const TimePoint at = clock_();
    // Must run before write_body, which replaces the text that current_body reads here.
    auto backup = insert_version(*db, node.id, kRestoreVersion, "Before restoring a version",
                                 current_body(*db, node.id), base::format_timestamp(at));
    // Worked out from the document's state before the restore and the text coming back, and then
    // both stored and returned.
    const std::string scan_state = scan_state_after(node.scan_state, v.content_text);
    // The writer's own text again: no connector is named for it.
    auto figures = manuscript::text_figures(v.content_text);
    const std::string updated_at = write_body(*db, node, {v.content_json, v.content_text, std::nullopt}, figures,
                                              scan_state, std::nullopt, at);
    RestoredContent out;
    // The figures are moved out here, so this has to stay after write_body, which still needs
    // them.
    out.saved = SavedContent{updated_at, node.title, scan_state, v.content_text, std::move(figures), false};
    out.document_id = node.id;
    out.content_json = v.content_json;
    out.backup_version_id = backup.id;
    // Counted after the insert above, so the backup is included.
    out.version_count = version_count(*db, node.id);
    tx.commit();
    return out;
}

} // namespace penwold::store
