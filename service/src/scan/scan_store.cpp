/*
 * Holds the SQL for scan results and the writer's notes, and maps rows to structs and JSON. Each
 * call borrows a connection from the pool for its own duration and stamps rows through now().
 * document(), the annotation calls and collections() check the owner in their queries; the calls
 * that keep readings, intakes and checks take bare ids, so a caller must first have loaded the
 * document through document(). A scan looks for a kept reading by fingerprint, stores a new one,
 * adds checks and an intake, and marks the document fresh last.
 */
#include "scan/scan_store.hpp"

#include "base/error.hpp"
#include "base/random.hpp"

namespace penwold::scan {

using nlohmann::json;
using store::Database;

// scan_readings is keyed by document, so it holds one reading per document, and keep_reading's
// upsert depends on that key. document_intakes has its own ids and so builds up a history per
// document. The CHECK on annotations.state makes the database refuse a state other than the three
// listed, whatever update_annotation is given.
std::vector<store::Migration> scan_migrations() {
    return {
            {400, "scans: readings, intakes, annotations", R"sql(
CREATE TABLE scan_readings (
    document_id  TEXT PRIMARY KEY REFERENCES documents (id) ON DELETE CASCADE,
    fingerprint  TEXT NOT NULL,
    reading_json TEXT NOT NULL,
    created_at   TEXT NOT NULL
);

CREATE TABLE document_intakes (
    id              TEXT PRIMARY KEY,
    document_id     TEXT NOT NULL REFERENCES documents (id) ON DELETE CASCADE,
    content_kind    TEXT NOT NULL,
    synopsis        TEXT NOT NULL DEFAULT '',
    fiction_json    TEXT NOT NULL DEFAULT '{}',
    nonfiction_json TEXT NOT NULL DEFAULT '{}',
    evidence_json   TEXT NOT NULL DEFAULT '[]',
    created_at      TEXT NOT NULL
);
CREATE INDEX document_intakes_by_document ON document_intakes (document_id, created_at);


CREATE TABLE annotations (
    id          TEXT PRIMARY KEY,
    document_id TEXT NOT NULL REFERENCES documents (id) ON DELETE CASCADE,
    range_from  INTEGER NOT NULL,
    range_to    INTEGER NOT NULL,
    quote       TEXT NOT NULL DEFAULT '',
    body        TEXT NOT NULL DEFAULT '',
    state       TEXT NOT NULL DEFAULT 'open' CHECK (state IN ('open','resolved','ignored')),
    created_at  TEXT NOT NULL,
    updated_at  TEXT NOT NULL
);
CREATE INDEX annotations_by_document ON annotations (document_id, range_from);
)sql"},
    };
}

namespace {

// The column order is the field order of ScannedDocument, which document() fills by position.
// Folders and other node kinds are treated as not found, as is a document whose project is in the
// trash.
constexpr const char* kOwnedDocument =
        "SELECT d.id, d.project_id, d.title, d.content_text, d.scan_state, p.language FROM documents d"
        " JOIN projects p ON p.id = d.project_id"
        " WHERE d.id = ?1 AND p.owner_id = ?2 AND d.deleted_at IS NULL AND p.deleted_at IS NULL"
        " AND d.node_kind = 'document'";

// The column order must stay that of read_annotation, and the query in collections() repeats it. A
// change to the columns has to be made in all three places.
constexpr const char* kOwnedAnnotation =
        "SELECT a.id, a.document_id, a.range_from, a.range_to, a.quote, a.body, a.state, a.created_at, a.updated_at"
        " FROM annotations a JOIN documents d ON d.id = a.document_id JOIN projects p ON p.id = d.project_id"
        " WHERE a.id = ?1 AND p.owner_id = ?2 AND d.deleted_at IS NULL AND p.deleted_at IS NULL";

// Fills Annotation by position, so the struct's field order matters as much as the column order.
Annotation read_annotation(const store::Statement& s) {
    return {s.text(0), s.text(1), s.integer(2), s.integer(3), s.text(4), s.text(5), s.text(6), s.text(7), s.text(8)};
}

// The three JSON columns are passed on as strings, not parsed, so a client receives JSON text
// inside JSON. Both intake queries select these six columns first; collections() adds the document
// id after them.
json intake_row(const store::Statement& s) {
    return {{"contentKind", s.text(0)},    {"synopsis", s.text(1)},     {"fictionJson", s.text(2)},
            {"nonfictionJson", s.text(3)}, {"evidenceJson", s.text(4)}, {"createdAt", s.text(5)}};
}

json quotes_of(const std::vector<Quote>& quotes) {
    json out = json::array();
    for (const auto& q : quotes) out.push_back({{"text", q.text}, {"from", q.from}, {"to", q.to}});
    return out;
}

json names_of(const std::vector<FoundCard>& cards) {
    json out = json::array();
    for (const auto& c : cards) out.push_back(c.name);
    return out;
}

// Lets a reader tell "the text does not say" from a value: an empty period is stored as null, not
// as "".
json text_or_null(const std::string& s) {
    return s.empty() ? json(nullptr) : json(s);
}

} // namespace

json annotation_json(const Annotation& a) {
    return {{"id", a.id},
            {"documentId", a.document_id},
            {"rangeFrom", a.range_from},
            {"rangeTo", a.range_to},
            {"quote", a.quote},
            {"body", a.body},
            {"state", a.state},
            {"createdAt", a.created_at},
            {"updatedAt", a.updated_at}};
}

ScanStore::ScanStore(std::shared_ptr<store::Pool> pool, base::Clock clock)
    : pool_(std::move(pool)), clock_(std::move(clock)) {}

// Listings sort on this text, so its format has to sort in time order.
std::string ScanStore::now() const {
    return base::format_timestamp(clock_());
}

ScannedDocument ScanStore::document(const std::string& owner_id, const std::string& document_id) {
    auto db = pool_->acquire();
    auto stmt = db->prepare(kOwnedDocument);
    stmt.bind(1, document_id).bind(2, owner_id);
    if (!stmt.step()) throw base::Error(base::ErrorKind::not_found, "document not found");
    return {stmt.text(0), stmt.text(1), stmt.text(2), stmt.text(3), stmt.text(4), stmt.text(5)};
}

// A row counts only if it was made from the same text, as the fingerprint must match too. Stored
// JSON that does not parse is reported as no reading, so the caller reads the text again instead
// of failing.
std::optional<json> ScanStore::cached_reading(const std::string& document_id, const std::string& fingerprint) {
    auto db = pool_->acquire();
    auto stmt = db->prepare("SELECT reading_json FROM scan_readings WHERE document_id = ?1 AND fingerprint = ?2");
    stmt.bind(1, document_id).bind(2, fingerprint);
    if (!stmt.step()) return std::nullopt;
    json v = json::parse(stmt.text(0), nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

// Tests only that the row exists; unlike cached_reading it does not parse the JSON.
bool ScanStore::has_reading(const std::string& document_id, const std::string& fingerprint) {
    auto db = pool_->acquire();
    auto stmt = db->prepare("SELECT 1 FROM scan_readings WHERE document_id = ?1 AND fingerprint = ?2");
    stmt.bind(1, document_id).bind(2, fingerprint);
    return stmt.step();
}

// Replaces whatever reading the document had. After keeping text A and then text B, going back to
// A finds nothing and needs a new reading.
void ScanStore::keep_reading(const std::string& document_id, const std::string& fingerprint, const json& reading) {
    auto db = pool_->acquire();
    db->prepare("INSERT INTO scan_readings (document_id, fingerprint, reading_json, created_at)"
                " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (document_id) DO UPDATE SET fingerprint = excluded.fingerprint,"
                " reading_json = excluded.reading_json, created_at = excluded.created_at")
            .bind(1, document_id)
            .bind(2, fingerprint)
            .bind(3, reading.dump())
            .bind(4, now())
            .run();
}

// Inserts a new row each time and leaves earlier intakes in place. Of the found characters and
// locations only the names are kept here; their quotes and summaries are not part of the intake.
void ScanStore::add_intake(const std::string& document_id, const Reading& r) {
    const json fiction = {{"characters", names_of(r.characters)},
                          {"period", text_or_null(r.period)},
                          {"locations", names_of(r.locations)}};
    const json nonfiction = {{"thematicArea", text_or_null(r.thematic_area)},
                             {"coreTheme", text_or_null(r.core_theme)}};
    auto db = pool_->acquire();
    db->prepare("INSERT INTO document_intakes (id, document_id, content_kind, synopsis, fiction_json,"
                " nonfiction_json, evidence_json, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
            .bind(1, base::random_id())
            .bind(2, document_id)
            .bind(3, r.content_kind)
            .bind(4, r.synopsis)
            .bind(5, fiction.dump())
            .bind(6, nonfiction.dump())
            .bind(7, quotes_of(r.evidence).dump())
            .bind(8, now())
            .run();
}

std::size_t ScanStore::add_checks(const std::string& project_id, const std::optional<std::string>& document_id,
                                  const std::vector<FoundCheck>& checks) {
    // The duplicate test, the next sort order and the insert share one transaction, and the items
    // are committed together. An item added earlier in the loop is seen by the later tests, so two
    // checks titled "Fix date" and "fix date" in one call add one row.
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    std::size_t added = 0;
    const std::string at = now();
    for (const auto& c : checks) {
        // The project checklist's own table; the same title on the same document is kept once.
        auto same = db->prepare("SELECT 1 FROM checklist_items WHERE project_id = ?1 AND document_id IS ?2"
                                " AND lower(title) = lower(?3)");
        same.bind(1, project_id).bind(2, document_id).bind(3, c.title);
        if (same.step()) continue;
        // The order runs through the whole project, not per document. With no items max is null,
        // giving -1 + 1 = 0; with a highest order of 4 the new item gets 5.
        auto order = db->prepare("SELECT coalesce(max(sort_order), -1) + 1 FROM checklist_items WHERE project_id = ?1");
        order.bind(1, project_id);
        order.step();
        db->prepare("INSERT INTO checklist_items (id, project_id, document_id, title, description, category,"
                    " sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)")
                .bind(1, base::random_id())
                .bind(2, project_id)
                .bind(3, document_id)
                .bind(4, c.title)
                .bind(5, c.description)
                .bind(6, c.category)
                .bind(7, order.integer(0))
                .bind(8, at)
                .run();
        ++added;
    }
    tx.commit();
    return added;
}

// Comparing the text inside the UPDATE makes the test and the write one step, so an edit cannot
// slip in between them. SQLite counts matched rows even if the value stays the same, so a document
// that is already fresh still returns true.
bool ScanStore::mark_fresh(const std::string& document_id, const std::string& text_read) {
    auto db = pool_->acquire();
    db->prepare("UPDATE documents SET scan_state = 'fresh' WHERE id = ?1 AND content_text = ?2")
            .bind(1, document_id)
            .bind(2, text_read)
            .run();
    return db->changes() > 0;
}

std::string ScanStore::create_annotation(const std::string& owner_id, const Annotation& a) {
    // Called for its ownership check alone: it throws not_found before anything is inserted. It
    // gives its connection back before this method borrows one.
    document(owner_id, a.document_id);
    const std::string id = base::random_id();
    const std::string at = now();
    auto db = pool_->acquire();
    // The id, state and times in the passed note are ignored; a new note is open, with equal
    // created and updated times.
    db->prepare("INSERT INTO annotations (id, document_id, range_from, range_to, quote, body, state, created_at,"
                " updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'open', ?7, ?7)")
            .bind(1, id)
            .bind(2, a.document_id)
            .bind(3, a.range_from)
            .bind(4, a.range_to)
            .bind(5, a.quote)
            .bind(6, a.body)
            .bind(7, at)
            .run();
    return id;
}

Annotation ScanStore::update_annotation(const std::string& owner_id, const std::string& id,
                                        const AnnotationChange& change) {
    // Reading and writing in one transaction keeps another writer from changing the note between
    // the two, which would be lost because the UPDATE writes back the unchanged fields as well.
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto stmt = db->prepare(kOwnedAnnotation);
    stmt.bind(1, id).bind(2, owner_id);
    if (!stmt.step()) throw base::Error(base::ErrorKind::not_found, "note not found");
    Annotation a = read_annotation(stmt);
    // An unset field keeps its stored value, while a set but empty text does overwrite. The two
    // range ends are applied separately, so giving both or neither is up to the caller.
    if (change.body) a.body = *change.body;
    if (change.state) a.state = *change.state;
    if (change.range_from) a.range_from = *change.range_from;
    if (change.range_to) a.range_to = *change.range_to;
    if (change.quote) a.quote = *change.quote;
    a.updated_at = now();
    db->prepare("UPDATE annotations SET body = ?2, state = ?3, range_from = ?4, range_to = ?5, quote = ?6,"
                " updated_at = ?7 WHERE id = ?1")
            .bind(1, id)
            .bind(2, a.body)
            .bind(3, a.state)
            .bind(4, a.range_from)
            .bind(5, a.range_to)
            .bind(6, a.quote)
            .bind(7, a.updated_at)
            .run();
    tx.commit();
    return a;
}

bool ScanStore::remove_annotation(const std::string& owner_id, const std::string& id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // The DELETE below goes by id alone, so this lookup is what limits it to the owner's notes.
    auto stmt = db->prepare(kOwnedAnnotation);
    stmt.bind(1, id).bind(2, owner_id);
    if (!stmt.step()) return false;
    db->prepare("DELETE FROM annotations WHERE id = ?1").bind(1, id).run();
    tx.commit();
    return true;
}

json ScanStore::intakes_of(const std::vector<std::string>& document_ids) {
    json out = json::object();
    auto db = pool_->acquire();
    for (const auto& id : document_ids) {
        // rowid breaks ties between intakes with the same timestamp, putting the one inserted
        // later first.
        auto stmt = db->cached("SELECT content_kind, synopsis, fiction_json, nonfiction_json, evidence_json, created_at"
                               " FROM document_intakes WHERE document_id = ?1 ORDER BY created_at DESC, rowid DESC");
        stmt->bind(1, id);
        json list = json::array();
        while (stmt->step()) list.push_back(intake_row(*stmt));
        if (!list.empty()) out[id] = std::move(list);
    }
    return out;
}

// A project of another owner yields an empty list and an empty object, not an error, since the
// queries simply match no rows.
json ScanStore::collections(const std::string& owner_id, const std::string& project_id) {
    auto db = pool_->acquire();
    json annotations = json::array();
    {
        auto stmt = db->prepare(
                "SELECT a.id, a.document_id, a.range_from, a.range_to, a.quote, a.body, a.state, a.created_at,"
                " a.updated_at FROM annotations a JOIN documents d ON d.id = a.document_id"
                " JOIN projects p ON p.id = d.project_id WHERE d.project_id = ?1 AND p.owner_id = ?2"
                " AND d.deleted_at IS NULL ORDER BY a.document_id, a.range_from, a.created_at");
        stmt.bind(1, project_id).bind(2, owner_id);
        while (stmt.step()) annotations.push_back(annotation_json(read_annotation(stmt)));
    }
    json by_document = json::object();
    {
        auto stmt = db->prepare(
                "SELECT i.content_kind, i.synopsis, i.fiction_json, i.nonfiction_json, i.evidence_json, i.created_at,"
                " i.document_id FROM document_intakes i JOIN documents d ON d.id = i.document_id"
                " JOIN projects p ON p.id = d.project_id WHERE d.project_id = ?1 AND p.owner_id = ?2"
                " ORDER BY i.created_at DESC, i.rowid DESC");
        stmt.bind(1, project_id).bind(2, owner_id);
        while (stmt.step()) {
            // operator[] creates a null entry for a document seen for the first time, which then
            // becomes an array. Rows arrive newest first across the project, so each list keeps
            // that order: B3, A2, B1 give B: [3, 1] and A: [2].
            json& list = by_document[stmt.text(6)];
            if (list.is_null()) list = json::array();
            list.push_back(intake_row(stmt));
        }
    }
    return {{"annotations", annotations}, {"intakesByDocument", by_document}};
}

} // namespace penwold::scan
