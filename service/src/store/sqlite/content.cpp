// Document bodies: loading, saving (with the automatic version), the document pulse.
#include "store/sqlite/internal.hpp"

namespace penwold::store {

namespace detail {

bool blank_text(const std::string& s) {
    return s.find_first_not_of(kBlank) == std::string::npos;
}

// The scan state after the text changed to `text`.
std::string scan_state_after(const std::string& current, const std::string& text) {
    if (blank_text(text)) return "empty";
    if (current == "fresh") return "outdated";
    if (current == "empty" || current == "unread") return "never_scanned";
    return current;
}

Body current_body(Database& db, const std::string& id) {
    auto stmt = db.cached("SELECT content_json, content_text, text_words FROM documents WHERE id = ?1");
    stmt->bind(1, id);
    if (!stmt->step()) throw base::Error(base::ErrorKind::not_found, "document not found");
    Body body{stmt->text(0), stmt->text(1), std::nullopt};
    if (!stmt->is_null(2)) body.words = stmt->integer(2);
    return body;
}

// Replaces the body and its figures; the new version stamp.
std::string write_body(Database& db, const Node& node, const Body& body, const manuscript::TextFigures& figures,
                       const std::string& scan_state, const std::optional<std::string>& written_by, TimePoint now) {
    const std::string version = next_version(node.updated_at, now);
    auto stmt = db.cached(std::string("UPDATE documents SET ") + kSetFigures +
                          ", content_json = ?10, content_text = ?11, updated_at = ?12, scan_state = ?13,"
                          " written_by = ?14 WHERE id = ?1");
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

// Keeps the document's text as it stands as an automatic version (when it
// has any text) and prunes the oldest automatic versions beyond `limit`.
bool keep_auto_version(Database& db, const std::string& id, TimePoint at, std::int64_t limit) {
    // Copied inside SQLite, the body never leaves the database; a text
    // without stored figures goes the long way.
    auto copy = db.cached("INSERT INTO document_versions (id, document_id, kind, summary, word_count, created_at,"
                          " content_json, content_text)"
                          " SELECT ?1, id, 'auto', '', text_words, ?2, content_json, content_text FROM documents"
                          " WHERE id = ?3 AND text_words IS NOT NULL AND TRIM(content_text, ?4) <> ''");
    copy->bind(1, base::random_id())
            .bind(2, base::format_timestamp(at))
            .bind(3, id)
            .bind(4, std::string_view(kBlank, 6));
    copy->run();
    bool copied = db.changes() == 1;
    if (!copied) {
        Body before = current_body(db, id);
        if (!blank_text(before.content_text)) {
            insert_version(db, id, kAutoVersion, "", before, base::format_timestamp(at));
            copied = true;
        }
    }
    if (!copied) return false;
    db.cached("DELETE FROM document_versions WHERE id IN (SELECT id FROM document_versions"
              " WHERE document_id = ?1 AND kind = 'auto' ORDER BY created_at DESC, rowid DESC"
              " LIMIT -1 OFFSET ?2)")
            ->bind(1, id)
            .bind(2, limit)
            .run();
    return true;
}

} // namespace detail

using namespace detail;

std::vector<DocumentContent> SqliteWorkspaceStore::contents(const std::string& owner_id, const std::string& project_id,
                                                            const std::vector<std::string>& ids) {
    auto db = pool_->acquire();
    ReadSnapshot snapshot(*db);
    require_live_project(*db, owner_id, project_id);
    std::vector<DocumentContent> out;
    auto stmt = db->prepare("SELECT id, content_json, content_text, synopsis, updated_at FROM documents"
                            " WHERE id = ?1 AND project_id = ?2 AND deleted_at IS NULL");
    for (const auto& id : ids) {
        stmt.reset();
        stmt.bind(1, id).bind(2, project_id);
        if (!stmt.step()) continue;
        out.push_back({stmt.text(0), stmt.text(1), stmt.text(2), stmt.optional_text(3), stmt.text(4)});
    }
    return out;
}

SaveOutcome SqliteWorkspaceStore::save_content(const std::string& owner_id, const std::string& id,
                                               const ContentSave& save) {
    // Counted before the write lock is taken; stored with the text.
    manuscript::TextFigures figures = manuscript::text_figures(save.content_text);
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto node = live_node(*db, owner_id, id);
    if (node.node_kind != "document")
        throw base::Error(base::ErrorKind::bad_input, "folders have no text").at("contentJson");
    if (save.expected_updated_at) {
        auto stored = base::parse_timestamp(node.updated_at);
        if (!stored || *stored != *save.expected_updated_at) return ContentConflict{node.written_by, node.updated_at};
    }
    const TimePoint at = clock_();

    // The text as it stood, kept when the newest version is old enough
    // (or there is none) and there was any text to keep.
    bool kept = false;
    auto latest = latest_version_at(*db, id);
    if (!latest || to_millis(at) - *latest >= policy_.auto_interval.count()) {
        kept = keep_auto_version(*db, id, at, policy_.auto_limit);
    }

    const std::string scan_state = scan_state_after(node.scan_state, save.content_text);
    const std::string version = write_body(*db, node, {save.content_json, save.content_text, std::nullopt}, figures,
                                           scan_state, save.written_by, at);
    tx.commit();
    return SavedContent{version, node.title, scan_state, save.content_text, std::move(figures), kept};
}

DocumentPulse SqliteWorkspaceStore::document_pulse(const std::string& owner_id, const std::string& id) {
    auto db = pool_->acquire();
    auto node = live_node(*db, owner_id, id);
    return {node.id, node.updated_at};
}

} // namespace penwold::store
