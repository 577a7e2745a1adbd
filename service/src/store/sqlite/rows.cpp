// Rows shared by every part of the store: figures, nodes, records,
// version stamps, and the store itself.
#include "store/sqlite/internal.hpp"

namespace penwold::store {

namespace detail {

// Binds the figures to eight parameters from `first` on, in the order of the
// columns text_preview ... text_lines.
void bind_figures(Statement& stmt, int first, const manuscript::TextFigures& f) {
    // With first = 14 this fills ?14 to ?21. Of the metrics only characters is stored, because
    // read_figures can rebuild the others from the stats. Both functions must keep the same column
    // order.
    stmt.bind(first, f.preview)
            .bind(first + 1, f.metrics.characters)
            .bind(first + 2, f.stats.chars)
            .bind(first + 3, f.stats.chars_no_spaces)
            .bind(first + 4, f.stats.words)
            .bind(first + 5, f.stats.sentences)
            .bind(first + 6, f.stats.paragraphs)
            .bind(first + 7, f.stats.lines);
}

// The stored figures from the eight columns at `first` (kFigureColumns);
// when none are stored yet, counted from `text`.
manuscript::TextFigures read_figures(const Statement& stmt, int first, const std::string& text) {
    // text_words, the fifth column, tells whether figures are stored. When it is NULL the caller
    // must have loaded the real text, which is why projects() selects content_text in that case.
    // The counted figures are returned but not written back.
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
    // These metrics have no columns of their own and repeat the stats, so the two sets agree after
    // a read.
    f.metrics.characters_without_spaces = f.stats.chars_no_spaces;
    f.metrics.words = f.stats.words;
    f.metrics.sentences = f.stats.sentences;
    f.metrics.paragraphs = f.stats.paragraphs;
    f.metrics.lines = f.stats.lines;
    // Pages are worked out on each read, so a change in pages_for_words also reaches figures
    // stored earlier.
    f.metrics.pages = manuscript::pages_for_words(f.stats.words);
    return f;
}

std::int64_t to_millis(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

namespace {

std::string from_millis(std::int64_t ms) {
    return base::format_timestamp(TimePoint(std::chrono::milliseconds(ms)));
}

} // namespace

// A version stamp strictly later than `previous`, so two writes within one
// millisecond still carry different versions.
std::string next_version(const std::string& previous, TimePoint now) {
    std::int64_t next = to_millis(now);
    // Covers a clock that stands still or runs backwards. With previous at 1000 ms, a clock at
    // 1000 or 990 gives 1001, and one at 1500 gives 1500. If previous cannot be parsed, the
    // clock's time is used as it is.
    if (auto before = base::parse_timestamp(previous); before && next <= *before) next = *before + 1;
    return from_millis(next);
}

// Reads by position, so the row must start with kNodeColumns in their declared order. A column
// added there needs a matching line here.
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
    // Built once, since the SQL is the same for each call; only the bound id and owner differ.
    static const std::string sql = std::string("SELECT ") + kNodeColumns +
                                   " FROM documents d JOIN projects p ON p.id = d.project_id"
                                   " WHERE d.id = ?1 AND p.owner_id = ?2 AND p.deleted_at IS NULL"
                                   " AND d.deleted_at IS NULL";
    auto stmt = db.cached(sql);
    stmt->bind(1, id).bind(2, owner);
    if (!stmt->step()) return std::nullopt;
    return read_node(*stmt);
}

// For callers that cannot go on without the node: the empty result of find_live_node becomes a
// not_found error.
Node live_node(Database& db, const std::string& owner, const std::string& id) {
    auto node = find_live_node(db, owner, id);
    if (!node) throw base::Error(base::ErrorKind::not_found, "document not found");
    return std::move(*node);
}

// A missing project, another owner's project and a trashed one all give the same not_found error.
// Callers run it first inside their transaction or snapshot, so their later statements can select
// by project id alone.
void require_live_project(Database& db, const std::string& owner, const std::string& project_id) {
    auto stmt = db.prepare("SELECT 1 FROM projects WHERE id = ?1 AND owner_id = ?2 AND deleted_at IS NULL");
    stmt.bind(1, project_id).bind(2, owner);
    if (!stmt.step()) throw base::Error(base::ErrorKind::not_found, "project not found");
}

// Marks a change in the project's tree, for the project pulse.
void touch_project(Database& db, const std::string& project_id, TimePoint now) {
    std::string previous;
    {
        // The old stamp is read first because the new one must be later than it. For an unknown id
        // previous stays empty and the UPDATE changes no row.
        auto stmt = db.prepare("SELECT updated_at FROM projects WHERE id = ?1");
        stmt.bind(1, project_id);
        if (stmt.step()) previous = stmt.text(0);
    }
    db.prepare("UPDATE projects SET updated_at = ?2 WHERE id = ?1")
            .bind(1, project_id)
            .bind(2, next_version(previous, now))
            .run();
}

// Covers columns 0 to 9, the part given by kDocumentColumns. Callers number whatever they select
// after it from 10.
void read_document_columns(const Statement& stmt, DocumentRecord& d) {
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
}

// Checks neither owner nor trash state, so a trashed document loads too, with deleted_at set. The
// caller has to settle access beforehand.
DocumentRecord load_record(Database& db, const std::string& id) {
    auto stmt = db.prepare(std::string("SELECT ") + kDocumentColumns +
                           ", d.deleted_at, d.scan_state, d.content_json, d.content_text, " + kFigureColumns +
                           " FROM documents d WHERE d.id = ?1");
    stmt.bind(1, id);
    if (!stmt.step()) throw base::Error(base::ErrorKind::not_found, "document not found");
    DocumentRecord d;
    read_document_columns(stmt, d);
    // deleted_at sits at 10 here and moves scan_state and the content one place on from where
    // projects() has them. The figures still start at 14, as no version count is selected.
    d.deleted_at = stmt.optional_text(10);
    d.scan_state = stmt.text(11);
    d.content_json = stmt.text(12);
    d.content_text = stmt.text(13);
    d.figures = read_figures(stmt, 14, d.content_text);
    return d;
}

// The figures of an empty text (new documents, folders).
const manuscript::TextFigures& empty_figures() {
    // Counted on first use and kept for the life of the program, so the returned reference stays
    // valid. Initialization of a local static is thread-safe.
    static const manuscript::TextFigures figures = manuscript::text_figures("");
    return figures;
}

} // namespace detail

SqliteWorkspaceStore::SqliteWorkspaceStore(std::shared_ptr<Pool> pool, base::Clock clock, VersionPolicy versions,
                                           TreeLimits limits)
    : pool_(std::move(pool)), clock_(std::move(clock)), policy_(versions), limits_(limits) {}

// The plain clock time. Unlike next_version it does not promise a stamp later than the last one.
std::string SqliteWorkspaceStore::now() const {
    return base::format_timestamp(clock_());
}

} // namespace penwold::store
