#pragma once

// What the files of the SQLite workspace store share: the row types and
// column lists, and the helpers more than one part calls. Private to this
// folder; the rest of the service sees only store/sqlite_workspace_store.hpp.

#include "manuscript/text_stats.hpp"
#include "store/sqlite_workspace_store.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace penwold::store::detail {

using TimePoint = std::chrono::system_clock::time_point;

// Figures (rows.cpp).

inline constexpr const char* kSetFigures =
        "text_preview = ?2, text_characters = ?3, text_chars = ?4, text_chars_no_spaces = ?5, text_words = ?6,"
        " text_sentences = ?7, text_paragraphs = ?8, text_lines = ?9";

inline constexpr const char* kFigureColumns =
        "d.text_preview, d.text_characters, d.text_chars, d.text_chars_no_spaces, d.text_words, d.text_sentences,"
        " d.text_paragraphs, d.text_lines";

// Binds the figures to eight parameters from `first` on, in the order of the
// columns text_preview ... text_lines.
void bind_figures(Statement& stmt, int first, const manuscript::TextFigures& f);

// The stored figures from the eight columns at `first` (kFigureColumns);
// when none are stored yet, counted from `text`.
manuscript::TextFigures read_figures(const Statement& stmt, int first, const std::string& text);

// The figures of an empty text (new documents, folders).
const manuscript::TextFigures& empty_figures();

// Version stamps (rows.cpp).

std::int64_t to_millis(TimePoint t);

// A version stamp strictly later than `previous`, so two writes within one
// millisecond still carry different versions.
std::string next_version(const std::string& previous, TimePoint now);

// Marks a change in the project's tree, for the project pulse.
void touch_project(Database& db, const std::string& project_id, TimePoint now);

// A read snapshot: BEGIN, and ROLLBACK when it goes out of scope.
struct ReadSnapshot {
    explicit ReadSnapshot(Database& d) : db(d) { db.exec("BEGIN"); }
    ~ReadSnapshot() {
        try {
            db.exec("ROLLBACK");
        } catch (...) {}
    }
    Database& db;
};

// Nodes of the tree (rows.cpp).

struct Node {
    std::string id;
    std::string project_id;
    std::optional<std::string> parent_id;
    std::string node_kind;
    std::optional<std::string> system_role;
    std::string title;
    std::int64_t sort_order = 0;
    std::string created_at;
    std::string updated_at;
    std::string scan_state;
    std::optional<std::string> written_by;

    bool is_system_folder() const { return node_kind == "folder" && system_role.has_value(); }
};

inline constexpr const char* kNodeColumns =
        "d.id, d.project_id, d.parent_id, d.node_kind, d.system_role, d.title, d.sort_order,"
        " d.created_at, d.updated_at, d.scan_state, d.written_by";

Node read_node(const Statement& stmt);

// A live node of a live project of the owner.
std::optional<Node> find_live_node(Database& db, const std::string& owner, const std::string& id);
Node live_node(Database& db, const std::string& owner, const std::string& id);

void require_live_project(Database& db, const std::string& owner, const std::string& project_id);

// The first ten columns of a document record, in this order.
inline constexpr const char* kDocumentColumns =
        "d.id, d.project_id, d.parent_id, d.node_kind, d.system_role, d.title, d.status,"
        " d.sort_order, d.created_at, d.updated_at";

// Reads the kDocumentColumns at 0 to 9 into `d`.
void read_document_columns(const Statement& stmt, DocumentRecord& d);

DocumentRecord load_record(Database& db, const std::string& id);

// Sibling order (tree.cpp).

// The live children of a parent (none: the top level), in tree order.
std::vector<std::string> children(Database& db, const std::string& project_id,
                                  const std::optional<std::string>& parent);

// Numbers the siblings 0, 1, 2... in the given order.
void write_order(Database& db, const std::vector<std::string>& ids);

// The node and its live descendants, the node first, parents before children.
std::vector<std::string> live_subtree(Database& db, const std::string& id);

// Bodies (content.cpp).

// The white space a blank text is made of.
inline constexpr char kBlank[] = " \t\r\n\f\v";

bool blank_text(const std::string& s);

inline const char* const kEmptyDocument = R"({"type":"doc","content":[{"type":"paragraph"}]})";

// The scan state after the text changed to `text`.
std::string scan_state_after(const std::string& current, const std::string& text);

struct Body {
    std::string content_json;
    std::string content_text;
    std::optional<std::int64_t> words; // stored with the text, when known
};

Body current_body(Database& db, const std::string& id);
// Keeps the text as it stands as an automatic version (pruned to `limit`); false when there was no text.
bool keep_auto_version(Database& db, const std::string& id, TimePoint at, std::int64_t limit);

// Replaces the body and its figures; the new version stamp.
std::string write_body(Database& db, const Node& node, const Body& body, const manuscript::TextFigures& figures,
                       const std::string& scan_state, const std::optional<std::string>& written_by, TimePoint now);

// Versions (versions.cpp).

// Keeps a body as a version of the document; its summary.
VersionSummary insert_version(Database& db, const std::string& document_id, const std::string& kind,
                              const std::string& summary, const Body& body, const std::string& at);

// The newest version's creation time, in milliseconds.
std::optional<std::int64_t> latest_version_at(Database& db, const std::string& document_id);

} // namespace penwold::store::detail
