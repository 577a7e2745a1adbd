// The story bible in SQLite. One table per card kind; the kinds differ only in
// their columns, so every operation runs off the kind table below. Column
// names come from that table only, never from a request.
#include "bible/sqlite_card_store.hpp"

#include "base/random.hpp"
#include "base/strings.hpp"
#include "store/workspace_store.hpp"

#include <algorithm>
#include <set>

namespace penwold::bible {

using nlohmann::json;
using store::Database;

namespace {

// Pairs the two spellings of one card field. SQL is built from `name` and the payload from `key`;
// the document kinds link through `document_id` and `documentId`, for example.
struct Column {
    const char* name; // stored column
    const char* key;  // JSON key of the payload
};

// One row of the kind table. `system_role` and `has_document` decide which joins `select_sql` adds
// and which objects `read_card` emits, so both functions must agree on what each flag means.
struct Kind {
    CardType type;
    const char* table;
    const char* system_role; // the system folder of its profile documents; none for periods
    bool has_document;       // a linked document (charter rules, sources)
    // Serves as both read list and write list: `select_sql` and `read_card` walk it in this order,
    // and `write_fields` refuses a name that is not in it. `profile_document_id` is deliberately
    // absent from the lists below, so field changes cannot set it; `merge` and `ensure_profile`
    // write it with statements of their own.
    std::vector<Column> columns;
};

// Built once and kept for the life of the process, so the `const Kind&` that callers hold stays
// valid. A new column must exist in the table of that kind, because every select names all columns
// listed here.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
            {CardType::character,
             "characters",
             "characters",
             false,
             {{"name", "name"},
              {"aliases_json", "aliasesJson"},
              {"summary", "summary"},
              {"characteristics", "characteristics"},
              {"role", "role"},
              {"pov", "pov"},
              {"status", "status"},
              {"evidence_json", "evidenceJson"},
              {"source_documents_json", "sourceDocumentsJson"}}},
            {CardType::location,
             "locations",
             "locations",
             false,
             {{"name", "name"},
              {"aliases_json", "aliasesJson"},
              {"summary", "summary"},
              {"status", "status"},
              {"evidence_json", "evidenceJson"},
              {"source_documents_json", "sourceDocumentsJson"}}},
            {CardType::period,
             "periods",
             nullptr,
             false,
             {{"name", "name"},
              {"summary", "summary"},
              {"status", "status"},
              {"evidence_json", "evidenceJson"},
              {"source_documents_json", "sourceDocumentsJson"}}},
            {CardType::charter,
             "charter_items",
             "charter",
             true,
             {{"title", "title"},
              {"content", "content"},
              {"evidence", "evidence"},
              {"category", "category"},
              {"state", "state"},
              {"document_id", "documentId"}}},
            {CardType::source,
             "bibliography_items",
             "sources",
             true,
             {{"title", "title"},
              {"type", "type"},
              {"author", "author"},
              {"year", "year"},
              {"url", "url"},
              {"publisher", "publisher"},
              {"summary", "summary"},
              {"relevance", "relevance"},
              {"reliability", "reliability"},
              {"quote", "quote"},
              {"document_id", "documentId"},
              {"created_by", "createdBy"}}},
    };
    return all;
}

// Throws for a type without a row. A new `CardType` therefore needs an entry in `kinds()` and
// another in `kTypeNames`.
const Kind& kind_of(CardType type) {
    for (const auto& k : kinds())
        if (k.type == type) return k;
    throw base::Error(base::ErrorKind::internal, "unknown card type");
}

// Matches the stored spelling exactly: `aliases_json` is found on a character, `aliasesJson` is
// not. `write_fields` relies on this before it puts a name into SQL text.
bool has_column(const Kind& kind, std::string_view name) {
    return std::any_of(kind.columns.begin(), kind.columns.end(), [&](const Column& c) { return name == c.name; });
}

// Builds the select up to its joins and stops there, so callers append their own WHERE or a
// further JOIN. The result layout is fixed for `read_card`: 0-4 common fields, 5-7 profile
// document, 8-9 linked document, 10 onwards the kind's own columns.
std::string select_sql(const Kind& kind) {
    std::string sql = "SELECT c.id, c.project_id, c.sort_order, c.created_at, c.updated_at, ";
    // Kinds without a profile folder still select three NULLs, and those without a linked document
    // two. This keeps the first own column at index 10 for all kinds; for a character, 10 is
    // `name` and 11 is `aliases_json`.
    sql += kind.system_role ? "pd.id, pd.parent_id, pd.title" : "NULL, NULL, NULL";
    sql += kind.has_document ? ", dd.id, dd.title" : ", NULL, NULL";
    for (const auto& c : kind.columns) sql += std::string(", c.") + c.name;
    sql += std::string(" FROM ") + kind.table + " c";
    // The `deleted_at` test sits in the join condition, not in a WHERE. A card whose document is
    // in the trash still comes back, with NULLs in place of the document; a WHERE would drop the
    // card itself.
    if (kind.system_role) sql += " LEFT JOIN documents pd ON pd.id = c.profile_document_id AND pd.deleted_at IS NULL";
    if (kind.has_document) sql += " LEFT JOIN documents dd ON dd.id = c.document_id AND dd.deleted_at IS NULL";
    return sql;
}

// One card as the payload carries it.
json read_card(const Kind& kind, const store::Statement& stmt) {
    json card = {{"id", stmt.text(0)},
                 {"projectId", stmt.text(1)},
                 {"sortOrder", stmt.integer(2)},
                 {"createdAt", stmt.text(3)},
                 {"updatedAt", stmt.text(4)}};
    card["cardType"] = type_name(kind.type);
    if (kind.system_role) {
        // NULL here covers both a card that has no profile document and one whose document is
        // deleted. `merge` and `ensure_profile` treat the two cases alike because they look only
        // at this value.
        if (stmt.is_null(5))
            card["profileDocument"] = nullptr;
        else
            card["profileDocument"] = {{"id", stmt.text(5)},
                                       {"parentId", stmt.is_null(6) ? json(nullptr) : json(stmt.text(6))},
                                       {"title", stmt.text(7)}};
    }
    // Only charter rules carry the `document` object, although sources select the same two
    // columns. A source shows its link through the plain `documentId` field below, and that field
    // keeps its stored id even when the join found no live document.
    if (kind.type == CardType::charter) {
        if (stmt.is_null(8))
            card["document"] = nullptr;
        else
            card["document"] = {{"id", stmt.text(8)}, {"title", stmt.text(9)}};
    }
    // Follows the ten leading columns of `select_sql`. Adding a column there without moving this
    // start would shift every field into the wrong key.
    int i = 10;
    for (const auto& c : kind.columns) {
        // List fields are handed on as their JSON text, not parsed; code that needs the entries
        // goes through `list_of`.
        card[c.key] = stmt.is_null(i) ? json(nullptr) : json(stmt.text(i));
        ++i;
    }
    return card;
}

// The card of the owner, with its project; a not_found error otherwise.
json owned_card(Database& db, const Kind& kind, const std::string& owner, const std::string& id) {
    // The owner check is part of the lookup itself. A missing card, another owner's card and a
    // card in a trashed project all give no row, and so the same error. Methods that change a card
    // by id call this inside their transaction before writing.
    auto stmt = db.prepare(select_sql(kind) + " JOIN projects p ON p.id = c.project_id"
                                              " WHERE c.id = ?1 AND p.owner_id = ?2 AND p.deleted_at IS NULL");
    stmt.bind(1, id).bind(2, owner);
    if (!stmt.step()) throw base::Error(base::ErrorKind::not_found, std::string(type_name(kind.type)) + " not found");
    return read_card(kind, stmt);
}

// The counterpart of `owned_card` for calls that name a project instead of a card. Cards found or
// inserted by project id afterwards need no owner test of their own.
void require_project(Database& db, const std::string& owner, const std::string& project_id) {
    auto stmt = db.prepare("SELECT 1 FROM projects WHERE id = ?1 AND owner_id = ?2 AND deleted_at IS NULL");
    stmt.bind(1, project_id).bind(2, owner);
    if (!stmt.step()) throw base::Error(base::ErrorKind::not_found, "project not found");
}

// A live document of the project; its title.
std::optional<std::string> live_document_title(Database& db, const std::string& project_id, const std::string& id) {
    // Folders fail the `node_kind` test, so only real documents can be linked or quoted. The
    // optional keeps a document with an empty title apart from one that was not found.
    auto stmt = db.prepare("SELECT title FROM documents WHERE id = ?1 AND project_id = ?2 AND deleted_at IS NULL"
                           " AND node_kind = 'document'");
    stmt.bind(1, id).bind(2, project_id);
    if (!stmt.step()) return std::nullopt;
    return stmt.text(0);
}

// Uses the document's `updated_at` as its version. Evidence stores this value, which lets a later
// reader compare it with the document's current one.
std::optional<std::string> document_version(Database& db, const std::string& id) {
    auto stmt = db.prepare("SELECT updated_at FROM documents WHERE id = ?1 AND deleted_at IS NULL");
    stmt.bind(1, id);
    if (!stmt.step()) return std::nullopt;
    return stmt.text(0);
}

// Filters by card id alone, so callers must have settled ownership first, through `owned_card` or
// `require_project`. It also stamps `updated_at`, even when `fields` is empty.
void write_fields(Database& db, const Kind& kind, const std::string& id, const Fields& fields, const std::string& now) {
    std::string sql = std::string("UPDATE ") + kind.table + " SET updated_at = ?1";
    // Parameters 1 and 2 are taken by the time and the card id, so field values start at 3.
    // Changing aliases and summary of a character gives `SET updated_at = ?1, aliases_json = ?3,
    // summary = ?4 WHERE id = ?2`.
    int index = 3;
    for (const auto& [column, value] : fields) {
        // Column names cannot be bound as parameters and end up in the SQL text, so this check has
        // to come before the name is appended.
        if (!has_column(kind, column))
            throw base::Error(base::ErrorKind::internal, "no column " + column + " on " + kind.table);
        sql += ", " + column + " = ?" + std::to_string(index++);
    }
    sql += " WHERE id = ?2";
    auto stmt = db.prepare(sql);
    stmt.bind(1, now).bind(2, id);
    // Starts again at 3 and walks the fields in the same order as the loop above, so each value
    // meets its own placeholder. A field without a value is bound as an empty optional and stores
    // NULL.
    index = 3;
    for (const auto& field : fields) stmt.bind(index++, field.second);
    stmt.run();
}

// A JSON list field, leniently: anything that is not a list reads as none.
json list_of(const json& card, const char* key) {
    // A missing key is an expected case: periods have no aliases column, and `record_card` still
    // asks for their aliases and gets an empty list.
    const auto it = card.find(key);
    if (it == card.end() || !it->is_string()) return json::array();
    // The `false` turns parse exceptions off. Malformed text gives a discarded value, which is not
    // an array and so falls through to the empty list.
    json parsed = json::parse(it->get<std::string>(), nullptr, false);
    return parsed.is_array() ? parsed : json::array();
}

// Older entries are bare strings without an id, so one is derived from the text: the entry "He
// limps" answers to `legacy:He limps`. An object without a text id yields an empty string, which
// `merge` takes care not to treat as a match.
std::string evidence_id(const json& entry) {
    if (entry.is_string()) return "legacy:" + entry.get<std::string>();
    if (entry.is_object() && entry.contains("id") && entry["id"].is_string()) return entry["id"].get<std::string>();
    return {};
}

// Missing, null and non-text values all read as an empty string, so callers can test for emptiness
// without caring which it was.
std::string text_at(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The same passage of the same document.
bool same_passage(const json& a, const json& b) {
    // Compares the excerpts after `collapse_spaces`, so a different line wrap does not make a
    // second passage, while a difference in case does. A bare string counts as having no document
    // and therefore equals an object with the same excerpt and a null `documentId`.
    auto excerpt = [](const json& e) {
        return base::collapse_spaces(e.is_string() ? e.get<std::string>() : text_at(e, "excerpt"));
    };
    auto document = [](const json& e) { return e.is_object() ? text_at(e, "documentId") : std::string(); };
    return excerpt(a) == excerpt(b) && document(a) == document(b);
}

// The comparison key for names and aliases. It is used for matching only; what gets stored keeps
// the writer's own spelling.
std::string folded(std::string_view text) {
    return base::lower(base::collapse_spaces(text));
}

// Appends the texts of `more` that `list` (or `except`) does not hold yet, ignoring case.
void add_names(json& list, const json& more, const std::string& except) {
    // Seeding the set with `except` keeps a card's own name out of its aliases. Entries already in
    // `list` are added too, so repeated calls on one list, as in `merge`, do not introduce
    // repeats.
    std::set<std::string> seen = {folded(except)};
    for (const auto& n : list)
        if (n.is_string()) seen.insert(folded(n.get<std::string>()));
    for (const auto& n : more) {
        if (!n.is_string()) continue;
        std::string name = base::trim(n.get<std::string>());
        // The insert both tests and records the name, so repeats inside `more` itself are also
        // dropped; the first spelling wins.
        if (name.empty() || !seen.insert(folded(name)).second) continue;
        list.push_back(name);
    }
}

// A new passage starts as `needs_check` with no `verifiedAt`; `set_evidence_status` moves it on.
// The title and version are copies taken at recording time and do not follow later changes to the
// document.
json new_evidence(const FoundEvidence& found, const std::optional<std::string>& title,
                  const std::optional<std::string>& version, const std::string& now) {
    return {{"id", base::random_id()},
            {"excerpt", found.excerpt},
            {"documentId", found.document_id ? json(*found.document_id) : json(nullptr)},
            {"documentTitle", title ? json(*title) : json(nullptr)},
            {"textHash", nullptr},
            {"createdAt", now},
            {"source", found.source},
            {"status", "needs_check"},
            {"verifiedAt", nullptr},
            {"documentUpdatedAt", version ? json(*version) : json(nullptr)}};
}

std::int64_t next_order(Database& db, const Kind& kind, const std::string& project_id) {
    // The maximum over no rows is NULL, and NULL + 1 stays NULL, so a project's first card gets 0.
    // With orders 0, 1 and 4 the next is 5: gaps are not filled.
    auto stmt = db.prepare(std::string("SELECT COALESCE(MAX(sort_order) + 1, 0) FROM ") + kind.table +
                           " WHERE project_id = ?1");
    stmt.bind(1, project_id);
    stmt.step();
    return stmt.integer(0);
}

// Works in two steps, a bare row and then the fields through `write_fields`, so that new cards
// pass the same column check as updates. It must run inside the caller's transaction, or a refused
// field would leave the bare row behind.
std::string insert_card(Database& db, const Kind& kind, const std::string& project_id, const Fields& fields,
                        const std::string& now) {
    const std::string id = base::random_id();
    // The older card tables give the name no default.
    const bool named = has_column(kind, "name");
    db.prepare(std::string("INSERT INTO ") + kind.table + " (id, project_id, sort_order, created_at, updated_at" +
               (named ? ", name) VALUES (?1, ?2, ?3, ?4, ?4, '')" : ") VALUES (?1, ?2, ?3, ?4, ?4)"))
            .bind(1, id)
            .bind(2, project_id)
            .bind(3, next_order(db, kind, project_id))
            .bind(4, now)
            .run();
    // Uses the same `now` as the insert, so a new card's `created_at` and `updated_at` are equal.
    if (!fields.empty()) write_fields(db, kind, id, fields, now);
    return id;
}

// True for characters, locations and periods. A charter rule has a column called `evidence`, but
// that is plain text and not a list of passages, so it does not count.
bool is_evidence_kind(const Kind& kind) {
    return has_column(kind, "evidence_json");
}

// Adds the passage to `list` unless it holds the same one; the id of the
// passage in the list.
std::string append_evidence(Database& db, json& list, const std::string& project_id, const FoundEvidence& found,
                            const std::string& now) {
    // Both stay empty for a passage without a document. With one, the document must be live and
    // belong to the card's project, otherwise the call throws before the caller commits.
    std::optional<std::string> title, version;
    if (found.document_id) {
        title = live_document_title(db, project_id, *found.document_id);
        if (!title)
            throw base::Error(base::ErrorKind::bad_input, "must be a document of this project").at("documentId");
        version = document_version(db, *found.document_id);
    }
    // The entry is built before the search because `same_passage` compares whole entries. If the
    // passage is already held, this one and its fresh id are dropped and the existing id is
    // answered, which may be of the `legacy:` form.
    json entry = new_evidence(found, title, version, now);
    for (const auto& e : list)
        if (same_passage(e, entry)) return evidence_id(e);
    list.push_back(entry);
    return entry["id"].get<std::string>();
}

} // namespace

// ---- names

namespace {

// Each card type's name in requests, its path segment and its collection in
// the workspace payload.
struct TypeNames {
    CardType type;
    std::string_view name, segment, collection;
};

// The views point at string literals, so what `type_name`, `segment_of` and `collection_of` return
// stays valid for the whole run.
constexpr TypeNames kTypeNames[] = {
        {CardType::character, "character", "characters", "characters"},
        {CardType::location, "location", "locations", "locations"},
        {CardType::period, "period", "periods", "periods"},
        {CardType::charter, "charter", "charter", "charterItems"},
        {CardType::source, "source", "bibliography", "bibliographyItems"},
};

const TypeNames& names_of(CardType type) {
    for (const auto& names : kTypeNames)
        if (names.type == type) return names;
    throw base::Error(base::ErrorKind::internal, "unknown card type");
}

} // namespace

std::string_view type_name(CardType type) {
    return names_of(type).name;
}

// Accepts the singular request name only and is case-sensitive: `character` is found, the segment
// `characters` gives none. An unknown name is an ordinary answer here, whereas `names_of` throws.
std::optional<CardType> parse_type(std::string_view name) {
    for (const auto& names : kTypeNames)
        if (names.name == name) return names.type;
    return std::nullopt;
}

std::string_view segment_of(CardType type) {
    return names_of(type).segment;
}

std::string_view collection_of(CardType type) {
    return names_of(type).collection;
}

// ---- the store

SqliteCardStore::SqliteCardStore(std::shared_ptr<store::Pool> pool, base::Clock clock)
    : pool_(std::move(pool)), clock_(std::move(clock)) {}

std::string SqliteCardStore::now() const {
    return base::format_timestamp(clock_());
}

json SqliteCardStore::collections(const std::string& owner_id, const std::string& project_id) {
    auto db = pool_->acquire();
    // One read transaction spans the project check and all the selects, so the five lists show the
    // same state of the database even if another connection writes in between.
    db->exec("BEGIN");
    json out = json::object();
    try {
        require_project(*db, owner_id, project_id);
        for (const auto& kind : kinds()) {
            json list = json::array();
            // `created_at` settles the order of cards that share a `sort_order`. `reorder` and
            // `record_card` sort the same way, so they see the list as the payload shows it.
            auto stmt = db->prepare(select_sql(kind) + " WHERE c.project_id = ?1 ORDER BY c.sort_order, c.created_at");
            stmt.bind(1, project_id);
            while (stmt.step()) list.push_back(read_card(kind, stmt));
            out[std::string(collection_of(kind.type))] = std::move(list);
        }
    } catch (...) {
        // Ends the transaction opened above before the error leaves, so the connection is not
        // given up with it still open.
        db->exec("ROLLBACK");
        throw;
    }
    // Nothing was written, so a rollback is enough to end the read transaction.
    db->exec("ROLLBACK");
    return out;
}

std::string SqliteCardStore::create(const std::string& owner_id, const std::string& project_id, CardType type,
                                    const Fields& fields) {
    const Kind& kind = kind_of(type);
    auto db = pool_->acquire();
    // Project check, position lookup and insert share one transaction. The position is read from
    // the current maximum, so it has to belong to the same unit of work as the insert that uses
    // it.
    Database::Transaction tx(*db);
    require_project(*db, owner_id, project_id);
    std::string id = insert_card(*db, kind, project_id, fields, now());
    tx.commit();
    return id;
}

void SqliteCardStore::update(const std::string& owner_id, CardType type, const std::string& id, const Fields& fields) {
    const Kind& kind = kind_of(type);
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // Proves ownership and supplies the project id against which a new document link is checked.
    json card = owned_card(*db, kind, owner_id, id);
    for (const auto& [column, value] : fields) {
        // Only a link being set is checked; a `document_id` without a value passes and clears the
        // link. Columns the kind does not have are refused afterwards by `write_fields`.
        if (column == "document_id" && value && !live_document_title(*db, card["projectId"].get<std::string>(), *value))
            throw base::Error(base::ErrorKind::bad_input, "must be a document of this project").at("documentId");
    }
    write_fields(*db, kind, id, fields, now());
    tx.commit();
}

std::int64_t SqliteCardStore::remove(const std::string& owner_id, CardType type, const std::vector<std::string>& ids) {
    const Kind& kind = kind_of(type);
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // Repeated ids collapse, so the count answered is that of distinct cards: `[a, a, b]` gives 2.
    // An empty list deletes nothing and gives 0.
    std::set<std::string> unique(ids.begin(), ids.end());
    // All cards are checked before the first delete, which is what makes the call all or nothing.
    // The loaded cards themselves are not used.
    for (const auto& id : unique) owned_card(*db, kind, owner_id, id);
    auto del = db->prepare(std::string("DELETE FROM ") + kind.table + " WHERE id = ?1");
    for (const auto& id : unique) {
        // The prepared statement is reused for each id, so it must be reset before it takes a new
        // binding.
        del.reset();
        del.bind(1, id);
        del.run();
    }
    tx.commit();
    return static_cast<std::int64_t>(unique.size());
}

void SqliteCardStore::merge(const std::string& owner_id, CardType type, const std::string& target_id,
                            const std::string& duplicate_id) {
    if (type != CardType::character && type != CardType::location)
        throw base::Error(base::ErrorKind::internal, "only characters and locations merge");
    // Must be refused up front: the last step deletes the duplicate, which would be the target
    // itself.
    if (target_id == duplicate_id)
        throw base::Error(base::ErrorKind::bad_input, "must be another card than targetId").at("duplicateId");
    const Kind& kind = kind_of(type);
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    json target = owned_card(*db, kind, owner_id, target_id);
    json duplicate = owned_card(*db, kind, owner_id, duplicate_id);
    if (target["projectId"] != duplicate["projectId"])
        throw base::Error(base::ErrorKind::bad_input, "must be a card of the same project").at("duplicateId");

    const std::string target_name = text_at(target, "name");
    // Order decides which spelling survives: the target's aliases, then the duplicate's name, then
    // its aliases. Target "Anna" with ["Annie"] and duplicate "annie" with ["Ann"] end as
    // ["Annie", "Ann"], since "annie" is already held when it arrives.
    json aliases = json::array();
    add_names(aliases, list_of(target, "aliasesJson"), target_name);
    add_names(aliases, json::array({text_at(duplicate, "name")}), target_name);
    add_names(aliases, list_of(duplicate, "aliasesJson"), target_name);

    // The target's passages stay first and unchanged. One from the duplicate is dropped when its
    // id or its passage is already there; the target's copy then keeps its own status.
    json evidence = list_of(target, "evidenceJson");
    for (const auto& entry : list_of(duplicate, "evidenceJson")) {
        const std::string id = evidence_id(entry);
        bool held = std::any_of(evidence.begin(), evidence.end(), [&](const json& e) {
            // The empty-id guard matters because two entries without ids would otherwise count as
            // the same one. Such entries are compared by passage alone.
            return (!id.empty() && evidence_id(e) == id) || same_passage(e, entry);
        });
        if (!held) evidence.push_back(entry);
    }

    json sources = list_of(target, "sourceDocumentsJson");
    for (const auto& doc : list_of(duplicate, "sourceDocumentsJson"))
        if (std::find(sources.begin(), sources.end(), doc) == sources.end()) sources.push_back(doc);

    Fields fields = {{"aliases_json", aliases.dump()},
                     {"evidence_json", evidence.dump()},
                     {"source_documents_json", sources.dump()}};
    if (target_name.empty()) fields.push_back({"name", text_at(duplicate, "name")});
    // These names serve as both stored column and JSON key, which works only because the two
    // spellings are equal for `summary`, `characteristics`, `role` and `pov`. A column such as
    // `aliases_json` could not be added to these loops.
    std::vector<const char*> texts = {"summary"};
    if (type == CardType::character) texts.push_back("characteristics");
    for (const char* column : texts)
        if (base::trim(text_at(target, column)).empty() && !text_at(duplicate, column).empty())
            fields.push_back({column, text_at(duplicate, column)});
    // For these two fields the text `unknown` plays the part that emptiness plays for the summary:
    // it gives way to the duplicate's value, while any other value of the target stays.
    if (type == CardType::character) {
        for (const char* column : {"role", "pov"})
            if (text_at(target, column) == "unknown" && text_at(duplicate, column) != "unknown")
                fields.push_back({column, text_at(duplicate, column)});
    }
    write_fields(*db, kind, target_id, fields, now());

    // The duplicate's profile document is kept: it becomes the target's when
    // the target has none, and otherwise stays a document of its folder.
    if (target["profileDocument"].is_null() && !duplicate["profileDocument"].is_null())
        db->prepare(std::string("UPDATE ") + kind.table + " SET profile_document_id = ?2 WHERE id = ?1")
                .bind(1, target_id)
                .bind(2, duplicate["profileDocument"]["id"].get<std::string>())
                .run();

    // Comes last, after everything worth keeping has been copied to the target. The commit below
    // covers the copy and the delete together.
    db->prepare(std::string("DELETE FROM ") + kind.table + " WHERE id = ?1").bind(1, duplicate_id).run();
    tx.commit();
}

std::string SqliteCardStore::add_evidence(const std::string& owner_id, CardType type, const std::string& card_id,
                                          const FoundEvidence& evidence) {
    const Kind& kind = kind_of(type);
    if (!is_evidence_kind(kind)) throw base::Error(base::ErrorKind::internal, "this card kind has no evidence");
    if (base::trim(evidence.excerpt).empty())
        throw base::Error(base::ErrorKind::bad_input, "must not be empty").at("excerpt");
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    json card = owned_card(*db, kind, owner_id, card_id);
    // Changed in memory and written back whole, so the read and the write must stay in one
    // transaction or a parallel change to the list could be lost.
    json list = list_of(card, "evidenceJson");
    const std::string at = now();
    std::string id = append_evidence(*db, list, card["projectId"].get<std::string>(), evidence, at);
    Fields fields = {{"evidence_json", list.dump()}};
    // The document joins the card's sources once, even when the passage itself was already held
    // and `append_evidence` added nothing.
    if (evidence.document_id) {
        json sources = list_of(card, "sourceDocumentsJson");
        if (std::find(sources.begin(), sources.end(), *evidence.document_id) == sources.end())
            sources.push_back(*evidence.document_id);
        fields.push_back({"source_documents_json", sources.dump()});
    }
    write_fields(*db, kind, card_id, fields, at);
    tx.commit();
    return id;
}

void SqliteCardStore::set_evidence_status(const std::string& owner_id, CardType type, const std::string& card_id,
                                          const std::string& evidence_id_, const std::string& status) {
    const Kind& kind = kind_of(type);
    if (!is_evidence_kind(kind)) throw base::Error(base::ErrorKind::internal, "this card kind has no evidence");
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    json card = owned_card(*db, kind, owner_id, card_id);
    json evidence = list_of(card, "evidenceJson");
    bool found = false;
    const std::string at = now();
    for (auto& entry : evidence) {
        if (evidence_id(entry) != evidence_id_) continue;
        // The entry keeps the `legacy:` id it was addressed by, so an id the caller already holds
        // still finds it after the conversion. The text is read out before the assignment replaces
        // the string.
        if (entry.is_string()) {
            // An older bare passage becomes a full entry once it is checked.
            entry = {{"id", evidence_id_},          {"excerpt", entry.get<std::string>()},
                     {"documentId", nullptr},       {"documentTitle", nullptr},
                     {"textHash", nullptr},         {"createdAt", nullptr},
                     {"source", "legacy"},          {"verifiedAt", nullptr},
                     {"documentUpdatedAt", nullptr}};
        }
        entry["status"] = status;
        // Only a verified passage gets a new time and version. Any other status leaves the earlier
        // `verifiedAt` in place.
        if (status == "verified") {
            entry["verifiedAt"] = at;
            const std::string doc = text_at(entry, "documentId");
            // The stored version moves only when the passage names a document that still exists;
            // otherwise the old value stays.
            if (auto version = doc.empty() ? std::nullopt : document_version(*db, doc))
                entry["documentUpdatedAt"] = *version;
        }
        found = true;
        // Only the first entry with this id is changed, in contrast to `remove_evidence`, which
        // drops every entry that carries it.
        break;
    }
    if (!found) throw base::Error(base::ErrorKind::not_found, "evidence not found");
    write_fields(*db, kind, card_id, {{"evidence_json", evidence.dump()}}, at);
    tx.commit();
}

void SqliteCardStore::remove_evidence(const std::string& owner_id, CardType type, const std::string& card_id,
                                      const std::string& evidence_id_) {
    const Kind& kind = kind_of(type);
    if (!is_evidence_kind(kind)) throw base::Error(base::ErrorKind::internal, "this card kind has no evidence");
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    json card = owned_card(*db, kind, owner_id, card_id);
    json evidence = list_of(card, "evidenceJson");
    json kept = json::array();
    for (const auto& entry : evidence)
        if (evidence_id(entry) != evidence_id_) kept.push_back(entry);
    // An unchanged length means no entry had the id. The card's source documents are left alone
    // here, even if the removed passage was the last one quoting a document.
    if (kept.size() == evidence.size()) throw base::Error(base::ErrorKind::not_found, "evidence not found");
    write_fields(*db, kind, card_id, {{"evidence_json", kept.dump()}}, now());
    tx.commit();
}

ProfileDocument SqliteCardStore::ensure_profile(const std::string& owner_id, CardType type,
                                                const std::string& card_id) {
    const Kind& kind = kind_of(type);
    if (!kind.system_role) throw base::Error(base::ErrorKind::internal, "periods have no profile document");
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    json card = owned_card(*db, kind, owner_id, card_id);
    // Makes repeated calls harmless: an existing document is answered without writing, which is
    // why this path returns without a commit. A deleted profile document reads as null, so the
    // card gets a new one and its link is replaced.
    if (!card["profileDocument"].is_null()) {
        const auto& p = card["profileDocument"];
        return {p["id"].get<std::string>(),
                p["parentId"].is_null() ? std::nullopt : std::optional<std::string>(p["parentId"].get<std::string>())};
    }
    const std::string project_id = card["projectId"].get<std::string>();
    const std::string at = now();

    // The project's system folder for this kind, made again when it is missing.
    std::string folder_id;
    {
        auto stmt = db->prepare("SELECT id FROM documents WHERE project_id = ?1 AND node_kind = 'folder'"
                                " AND system_role = ?2 AND deleted_at IS NULL ORDER BY sort_order LIMIT 1");
        stmt.bind(1, project_id).bind(2, kind.system_role);
        if (stmt.step()) folder_id = stmt.text(0);
    }
    // The next free place among the live children of a folder, or at the top level when no parent
    // is given. It is called once for a new folder and once for the document.
    const auto append_position = [&](const std::optional<std::string>& parent) {
        // `IS` is needed instead of `=` because top-level nodes have a NULL parent, and `= NULL`
        // matches no row.
        auto stmt = db->prepare("SELECT COALESCE(MAX(sort_order) + 1, 0) FROM documents WHERE project_id = ?1"
                                " AND parent_id IS ?2 AND deleted_at IS NULL");
        stmt.bind(1, project_id).bind(2, parent);
        stmt.step();
        return stmt.integer(0);
    };
    if (folder_id.empty()) {
        std::string title;
        for (const auto& f : store::kSystemFolders)
            if (std::string_view(f.role) == kind.system_role) title = f.title;
        folder_id = base::random_id();
        db->prepare("INSERT INTO documents (id, project_id, parent_id, node_kind, system_role, title, sort_order,"
                    " scan_state, created_at, updated_at) VALUES (?1, ?2, NULL, 'folder', ?3, ?4, ?5, 'empty', ?6, ?6)")
                .bind(1, folder_id)
                .bind(2, project_id)
                .bind(3, kind.system_role)
                .bind(4, title)
                .bind(5, append_position(std::nullopt))
                .bind(6, at)
                .run();
    }

    // Characters and locations are called by `name`, charter rules and sources by `title`; the
    // kind table tells which.
    std::string title = base::trim(text_at(card, has_column(kind, "name") ? "name" : "title"));
    if (title.empty()) title = "Untitled";
    const std::string doc_id = base::random_id();
    db->prepare("INSERT INTO documents (id, project_id, parent_id, node_kind, title, sort_order, scan_state,"
                " content_json, content_text, created_at, updated_at)"
                " VALUES (?1, ?2, ?3, 'document', ?4, ?5, 'empty', ?6, '', ?7, ?7)")
            .bind(1, doc_id)
            .bind(2, project_id)
            .bind(3, folder_id)
            .bind(4, title)
            .bind(5, append_position(folder_id))
            .bind(6, R"({"type":"doc","content":[{"type":"paragraph"}]})")
            .bind(7, at)
            .run();
    // Sets the link directly because `profile_document_id` is not in the kind's column list and
    // `write_fields` would refuse it.
    db->prepare(std::string("UPDATE ") + kind.table + " SET profile_document_id = ?2, updated_at = ?3 WHERE id = ?1")
            .bind(1, card_id)
            .bind(2, doc_id)
            .bind(3, at)
            .run();
    // The comparison lets the project's time move forward only, so a later time already stored is
    // not set back.
    db->prepare("UPDATE projects SET updated_at = ?2 WHERE id = ?1 AND updated_at < ?2")
            .bind(1, project_id)
            .bind(2, at)
            .run();
    tx.commit();
    return {doc_id, folder_id};
}

void SqliteCardStore::reorder(const std::string& owner_id, CardType type, const std::vector<std::string>& ids) {
    const Kind& kind = kind_of(type);
    if (ids.empty()) return;
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    std::string project_id;
    for (const auto& id : ids) {
        // The first card fixes the project and the others must share it, since positions count
        // within one project.
        json card = owned_card(*db, kind, owner_id, id);
        if (project_id.empty())
            project_id = card["projectId"].get<std::string>();
        else if (card["projectId"] != project_id)
            throw base::Error(base::ErrorKind::bad_input, "must be cards of one project").at("ids");
    }
    // With stored order A, B, C, D and ids [C, A], the result is C, A, B, D at positions 0 to 3.
    // An id given twice keeps its first place.
    std::vector<std::string> order;
    std::set<std::string> placed;
    for (const auto& id : ids)
        if (placed.insert(id).second) order.push_back(id);
    {
        auto stmt = db->prepare(std::string("SELECT id FROM ") + kind.table +
                                " WHERE project_id = ?1 ORDER BY sort_order, created_at");
        stmt.bind(1, project_id);
        while (stmt.step())
            if (placed.insert(stmt.text(0)).second) order.push_back(stmt.text(0));
    }
    auto write = db->prepare(std::string("UPDATE ") + kind.table + " SET sort_order = ?2 WHERE id = ?1");
    // All cards of the project are numbered afresh from 0, which also closes gaps and ties.
    // `updated_at` is not touched, because moving a card does not change its content.
    std::int64_t position = 0;
    for (const auto& id : order) {
        write.reset();
        write.bind(1, id).bind(2, position++);
        write.run();
    }
    tx.commit();
}

std::string SqliteCardStore::record_card(const std::string& owner_id, const std::string& project_id, CardType type,
                                         const std::string& name, const std::optional<FoundEvidence>& evidence,
                                         const std::optional<std::string>& source_document_id) {
    if (type != CardType::character && type != CardType::location && type != CardType::period)
        throw base::Error(base::ErrorKind::internal, "only characters, locations and periods are recorded by name");
    const Kind& kind = kind_of(type);
    // Trimmed and folded once, then compared with the folded name and aliases of each card. A
    // blank name is refused, or it would match cards that have no name yet.
    const std::string wanted = folded(base::trim(name));
    if (wanted.empty()) throw base::Error(base::ErrorKind::bad_input, "must not be empty").at("name");
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    require_project(*db, owner_id, project_id);
    const std::string at = now();

    std::optional<json> card;
    {
        auto stmt = db->prepare(select_sql(kind) + " WHERE c.project_id = ?1 ORDER BY c.sort_order, c.created_at");
        stmt.bind(1, project_id);
        // Stops at the first match in list order, so when two cards answer to a name, the one
        // higher in the list gets the passage.
        while (!card && stmt.step()) {
            json c = read_card(kind, stmt);
            bool match = folded(text_at(c, "name")) == wanted;
            for (const auto& alias : list_of(c, "aliasesJson"))
                if (alias.is_string() && folded(alias.get<std::string>()) == wanted) match = true;
            if (match) card = std::move(c);
        }
    }
    std::string id;
    if (card)
        id = (*card)["id"].get<std::string>();
    else {
        id = insert_card(*db, kind, project_id, {{"name", base::trim(name)}}, at);
        card = json{{"evidenceJson", "[]"}, {"sourceDocumentsJson", "[]"}};
    }

    json list = list_of(*card, "evidenceJson");
    // A blank excerpt is skipped here, whereas `add_evidence` refuses it: the card and its source
    // document are still worth recording.
    if (evidence && !base::trim(evidence->excerpt).empty()) append_evidence(*db, list, project_id, *evidence, at);
    json sources = list_of(*card, "sourceDocumentsJson");
    // Only `source_document_id` reaches the source list. The document named inside the evidence is
    // not added by itself, so a caller that wants it listed passes it here as well.
    if (source_document_id && std::find(sources.begin(), sources.end(), *source_document_id) == sources.end())
        sources.push_back(*source_document_id);
    write_fields(*db, kind, id, {{"evidence_json", list.dump()}, {"source_documents_json", sources.dump()}}, at);
    tx.commit();
    return id;
}

std::string SqliteCardStore::propose_rule(const std::string& owner_id, const std::string& project_id,
                                          const ProposedRule& rule) {
    const Kind& kind = kind_of(CardType::charter);
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    require_project(*db, owner_id, project_id);
    if (rule.document_id && !live_document_title(*db, project_id, *rule.document_id))
        throw base::Error(base::ErrorKind::bad_input, "must be a document of this project").at("documentId");
    {
        // Title and content must match exactly, case and spacing included. The state is not part
        // of the test, so a rule that is no longer open also stops a repeat. Nothing has been
        // written by then, so the return needs no commit.
        auto stmt = db->prepare("SELECT id FROM charter_items WHERE project_id = ?1 AND title = ?2 AND content = ?3");
        stmt.bind(1, project_id).bind(2, rule.title).bind(3, rule.content);
        if (stmt.step()) return stmt.text(0);
    }
    // A rule without a document stores NULL in `document_id`. The `open` state is set here and is
    // not up to the caller.
    std::string id = insert_card(*db, kind, project_id,
                                 {{"title", rule.title},
                                  {"content", rule.content},
                                  {"category", rule.category},
                                  {"evidence", rule.evidence},
                                  {"state", std::string("open")},
                                  {"document_id", rule.document_id}},
                                 now());
    tx.commit();
    return id;
}

} // namespace penwold::bible
