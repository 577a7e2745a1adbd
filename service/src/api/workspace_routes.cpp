/*
 * Serves the JSON routes under `/api/v1/` for projects, the document tree, contents, versions,
 * settings, feedback and the trash. `add_workspace_routes` binds each path to a handler wrapped in
 * `guarded`, so a refusal thrown while reading the request or by the store becomes an error reply,
 * while a fault travels on. A handler reads its input through the small checking helpers, passes
 * the token's account id to the store with the checked values, and shapes the outcome as JSON.
 * Handlers keep no state between requests; what lasts is in the shared store. Replies that can
 * grow large are written straight to text by `write_project` and `write_node`, and `node_json` and
 * `project_json` parse that same text so both forms agree.
 */
#include "api/workspace_routes.hpp"
#include "api/guarded.hpp"

#include "api/sample_project.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "base/strings.hpp"
#include "base/utf8.hpp"
#include "http/error_reply.hpp"
#include "http/form.hpp"
#include "http/json_reply.hpp"
#include "http/json_scan.hpp"
#include "http/json_writer.hpp"
#include "manuscript/text_stats.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>

namespace penwold::api {

namespace {

using base::trim;
using nlohmann::json;

// The accepted words of this list and the ones below are repeated by hand in the error messages of
// the checks that use them, so a new entry needs its message changed too, as well as the array's
// size.
constexpr std::array<std::string_view, 6> kProjectKinds = {"fiction", "nonfiction", "script", "comic", "game", "other"};
constexpr std::array<std::string_view, 7> kLanguages = {"auto", "it", "en", "fr", "es", "de", "pt"};
constexpr std::array<std::string_view, 3> kStatuses = {"draft", "canon", "material"};
constexpr std::array<std::string_view, 2> kNodeKinds = {"document", "folder"};
// Counted after decoding UTF-8, so 200 accented letters pass although they take 400 bytes. The
// limits named Bytes compare the size of the encoded text instead.
constexpr std::size_t kMaxNameLength = 200;         // characters
constexpr std::size_t kMaxBriefBytes = 1024 * 1024; // one MiB of text
constexpr std::size_t kMaxSynopsisBytes = 64 * 1024;
// Compared with the length of the list as sent, before repeats are dropped: 5001 copies of one id
// are refused.
constexpr std::size_t kMaxIdsPerRequest = 5000;
constexpr std::size_t kMaxWriterNameLength = 100; // characters, in a conflict reply (at most)
constexpr std::size_t kMaxSettingsBytes = 256 * 1024;
constexpr std::size_t kMaxVersionSummaryLength = 500; // characters
constexpr std::size_t kMaxFeedbackBytes = 64 * 1024;  // the message, and the context apart
constexpr std::array<std::string_view, 4> kFeedbackTypes = {"bug", "idea", "confusing", "other"};

// The match is exact, case included: "Draft" is not "draft".
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& values, std::string_view v) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

// Parses without exceptions: malformed text gives a discarded value, which is swapped for the
// fallback. Stored settings that cannot be read therefore show as null instead of failing the
// whole workspace reply.
json parse_json_text_or(const std::string& text, json fallback) {
    auto parsed = json::parse(text, nullptr, false);
    return parsed.is_discarded() ? fallback : parsed;
}

// Bad input found while reading a request: answered as a field error.
base::Error bad_field(std::string field, const std::string& message) {
    return base::Error(base::ErrorKind::bad_input, message).at(std::move(field));
}

// "1 MiB", "64 KiB", "300 bytes": how the messages name a size limit.
std::string size_text(std::size_t bytes) {
    // A unit is used only when it divides evenly, so the message never rounds a limit: 262144
    // gives "256 KiB", while 1536 leaves a remainder of 512 and gives "1536 bytes".
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// JSON bodies nest no deeper than this. The parsed tree is freed and printed
// by recursion, so a body of a million `[` would otherwise end the service.
constexpr std::size_t kMaxJsonDepth = 64;

// The depth scan has to come before the parse, because building the tree is what makes deep
// nesting dangerous. Malformed text does not throw here; it comes back as a discarded value that
// the caller must test, and an empty body counts as malformed too.
json parse_body(const ApiContext& ctx) {
    if (http::json_nests_deeper_than(ctx.request.body(), kMaxJsonDepth))
        throw bad_field("body", "nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    return json::parse(ctx.request.body(), nullptr, false);
}

// Handlers that need no input still call this and drop the result, so that a body that is present
// but malformed is refused rather than ignored.
json object_body(const ApiContext& ctx) {
    // An empty body reads as `{}`, for the requests that send nothing.
    if (ctx.request.body().empty()) return json::object();
    json body = parse_body(ctx);
    if (body.is_discarded() || !body.is_object()) throw bad_field("body", "must be a JSON object");
    return body;
}

// Tells an absent member (nullptr) from one sent as JSON null (a pointer to a null value); callers
// that treat both alike must test both. The pointer leads into `body`, so it must not outlive it
// or be kept across a change to it.
const json* member(const json& body, const char* name) {
    auto it = body.find(name);
    return it == body.end() ? nullptr : &*it;
}

// The key is written in either case, so a client sees null for a missing value and not a missing
// key.
void write_optional(http::JsonWriter& w, std::string_view name, const std::optional<std::string>& v) {
    w.key(name);
    if (v)
        w.string(*v);
    else
        w.null();
}

// The workspace's projects, written straight into a reply (further down).
// `cards`, when given, holds the project's card collections by name.
void write_project(http::JsonWriter& w, const store::ProjectRecord& p, bool with_content, const json* cards = nullptr);

// Absent, null, non-text and empty values are all refused with the same message. Whether the id
// exists and belongs to the account is left to the store.
std::string required_id(const json& body, const char* name) {
    const json* v = member(body, name);
    if (!v || !v->is_string() || v->get_ref<const std::string&>().empty())
        throw bad_field(name, "must be an identifier");
    return v->get<std::string>();
}

// Absent and null both mean none.
std::optional<std::string> optional_id(const json& body, const char* name) {
    const json* v = member(body, name);
    if (!v || v->is_null()) return std::nullopt;
    // An empty string is refused instead of being read as none, so a client has to send null or
    // leave the member out to say that.
    if (!v->is_string() || v->get_ref<const std::string&>().empty())
        throw bad_field(name, "must be an identifier or null");
    return v->get<std::string>();
}

// Keeps the order of the request, which the reorder routes depend on: ["b", "a", "b"] gives b, a.
// An empty list is accepted here; a handler that needs at least one id checks that itself.
std::vector<std::string> id_list(const json& body, const char* name) {
    const json* v = member(body, name);
    if (!v || !v->is_array()) throw bad_field(name, "must be a list of identifiers");
    if (v->size() > kMaxIdsPerRequest)
        throw bad_field(name, "must name at most " + std::to_string(kMaxIdsPerRequest) + " identifiers");
    // An id sent twice counts once, in the place it first came.
    std::vector<std::string> ids;
    // The views point at the strings inside `body`, which stay put during the loop. Views into
    // `ids` would dangle, since the vector moves its strings when it grows.
    std::set<std::string_view> seen;
    for (const auto& item : *v) {
        if (!item.is_string() || item.get_ref<const std::string&>().empty())
            throw bad_field(name, "must be a list of identifiers");
        if (seen.insert(item.get_ref<const std::string&>()).second) ids.push_back(item.get<std::string>());
    }
    return ids;
}

// Control characters (C0 and DEL) have no place in a writer's names and
// notes; tab is kept, and line feed where the field holds more than one
// line. Bidi marks and every other printable character stay.
enum class Lines { one, many };
void refuse_controls(std::string_view text, const char* field, Lines lines) {
    // The bytes are read as unsigned so that those of multi-byte UTF-8 characters, 0x80 and up,
    // pass the first test; as signed chars they would be negative and be refused.
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7f) continue;
        // Carriage return is not in this list, so text with CR LF line ends is refused even where
        // several lines are allowed.
        if (c == '\t' || (c == '\n' && lines == Lines::many)) continue;
        throw bad_field(field, lines == Lines::one ? "must be one line without control characters"
                                                   : "must not contain control characters");
    }
}

// Trimming comes first, so space around the name neither triggers the control character check nor
// counts towards the length, and a name of nothing but spaces is refused as empty. The returned
// text is the trimmed one, which is what gets stored.
std::string checked_name(const json& value, const char* field) {
    if (!value.is_string()) throw bad_field(field, "must be text");
    std::string name = trim(value.get_ref<const std::string&>());
    refuse_controls(name, field, Lines::one);
    if (name.empty()) throw bad_field(field, "must not be empty");
    if (base::decode_utf8(name).size() > kMaxNameLength)
        throw bad_field(field, "must be at most " + std::to_string(kMaxNameLength) + " characters");
    return name;
}

// Takes the pointer from `member` as it is: an absent status is refused with the same message as a
// wrong one, so callers for whom it is optional must test for absence first.
std::string checked_status(const json* value, const char* field = "status") {
    if (!value || !value->is_string() || !one_of(kStatuses, value->get_ref<const std::string&>()))
        throw bad_field(field, "must be one of draft, canon, material");
    return value->get<std::string>();
}

// Like `checked_status`, refuses a null pointer, which makes the kind mandatory when a project is
// created and optional only where the caller has already found the member.
std::string checked_kind(const json* value) {
    if (!value || !value->is_string() || !one_of(kProjectKinds, value->get_ref<const std::string&>()))
        throw bad_field("kind", "must be one of fiction, nonfiction, script, comic, game, other");
    return value->get<std::string>();
}

// Only an empty body is replaced by `{"ok": true}`. A body with members goes out as given, without
// `ok` added, so a handler that wants both must put `ok` in itself.
http::Response ok_reply(json body = json::object()) {
    if (body.empty()) body = {{"ok", true}};
    return http::json_reply(http::Status::ok, body);
}

// ---- workspace and projects

http::Response load_workspace(store::WorkspaceStore& store, const ProjectCollections& collections,
                              const WriterAnnouncements& announcements, ApiContext& ctx) {
    auto query = http::parse_query(ctx.target.query);
    if (!query) throw base::Error(base::ErrorKind::bad_input, "the query string is malformed");
    std::optional<std::string> project_id = query->get("projectId");
    // An empty id is refused rather than read as "no filter", which would answer with all the
    // projects where one was asked for.
    if (project_id && project_id->empty()) throw bad_field("projectId", "must not be empty");
    auto lean = query->get("lean");
    // Only the exact values "1" and "true" leave the texts out; anything else, "True" included,
    // gives the full reply.
    const bool with_content = !(lean && (*lean == "1" || *lean == "true"));

    auto projects = store.projects(ctx.user_id, project_id, with_content);
    json settings = nullptr;
    // Settings are looked up only for the whole workspace. In a reply for one project
    // `userSettings` is null whatever is stored, so null there does not mean that the writer has
    // none.
    if (!project_id) {
        if (auto text = store.user_settings(ctx.user_id)) settings = parse_json_text_or(*text, nullptr);
    }
    // Written straight into the reply: a large project is thousands of nodes.
    http::JsonWriter w(4096 + 800 * (projects.empty() ? 0 : projects.front().documents.size()));
    w.begin_object();
    // The hooks may be unset. Without announcements the key is still written, as an empty list, so
    // the shape of the reply stays the same.
    if (announcements)
        w.key("announcements").value(announcements(ctx.user_id));
    else
        w.key("announcements").begin_array().end_array();
    w.member("ownerId", ctx.user_id);
    w.key("projects").begin_array();
    for (const auto& p : projects) {
        // Without the hook, `write_project` gets no collections: characters and locations come
        // from the project record and the remaining lists are empty.
        if (!collections) {
            write_project(w, p, with_content);
            continue;
        }
        json cards = collections(ctx.user_id, p.id);
        write_project(w, p, with_content, &cards);
    }
    w.end_array();
    w.member("userSettings", settings);
    w.end_object();
    return http::json_text_reply(http::Status::ok, w.take());
}

// Does the creating itself, without regard to the idempotency key, which `create_project` handles
// around it. It uses `parse_body` and not `object_body` because name and kind are mandatory, so an
// empty body is an error here.
http::Response create_project_once(store::WorkspaceStore& store, ApiContext& ctx) {
    json body = parse_body(ctx);
    if (body.is_discarded() || !body.is_object())
        throw base::Error(base::ErrorKind::bad_input, "the body must be a JSON object");

    store::NewProject project;
    project.owner_id = ctx.user_id;
    const json* name = member(body, "name");
    if (!name) throw bad_field("name", "must be text");
    project.name = checked_name(*name, "name");
    project.kind = checked_kind(member(body, "kind"));

    const json* brief = member(body, "brief");
    // An absent or null brief leaves the field of the new project untouched. The limit is in bytes
    // of UTF-8, and the text is kept as sent, without trimming.
    if (brief && !brief->is_null()) {
        if (!brief->is_string()) throw bad_field("brief", "must be text");
        project.brief = brief->get<std::string>();
        if (project.brief.size() > kMaxBriefBytes)
            throw bad_field("brief", "must be at most " + size_text(kMaxBriefBytes));
    }

    // Answered only after the transaction committed.
    std::string id = store.create_project(project);
    // The reply is the bare id as a JSON string, not an object as in most of the other replies.
    return http::json_reply(http::Status::created, json(id));
}

// A create that carries an `Idempotency-Key` header is carried out once per
// key: a repeat of the key (a replay after a crash between sending and
// recording the answer) gets the first reply back and creates nothing.
constexpr std::size_t kMaxIdempotencyKeyBytes = 200;

// Looks the key up by account, route and key together, runs `create` only when nothing is
// remembered, and then keeps the reply. Without the header `create` simply runs. `route` must
// contain any id from the path, or one key used on two projects would bring back the first
// project's reply for the second.
template <typename Create>
http::Response once_per_key(store::WorkspaceStore& store, ApiContext& ctx, const std::string& route, Create&& create) {
    auto header = ctx.request.find("Idempotency-Key");
    if (header == ctx.request.end()) return create();
    // The length check applies to the trimmed key, so a header of spaces alone is refused and not
    // treated as if no header had been sent.
    const std::string key = trim(std::string_view(header->value().data(), header->value().size()));
    if (key.empty() || key.size() > kMaxIdempotencyKeyBytes)
        throw base::Error(base::ErrorKind::bad_input, "the Idempotency-Key header must hold 1 to " +
                                                              std::to_string(kMaxIdempotencyKeyBytes) + " characters");
    // The remembered status and body are sent back as they were stored. The body of the repeat is
    // not read or compared, so a key used again with other content still gets the first answer.
    if (auto kept = store.remembered_reply(ctx.user_id, route, key))
        return http::json_text_reply(static_cast<http::Status>(kept->status), std::move(kept->body));
    http::Response reply = create();
    const unsigned status = reply.result_int();
    // Only successes are kept. A refusal thrown by `create` leaves this function before this
    // point, so a client can correct its request and try again with the same key.
    if (status >= 200 && status < 300)
        store.remember_reply(ctx.user_id, route, key, {static_cast<int>(status), reply.body()});
    return reply;
}

http::Response create_project(store::WorkspaceStore& store, ApiContext& ctx) {
    return once_per_key(store, ctx, "POST /api/v1/projects", [&] { return create_project_once(store, ctx); });
}

// Needs no idempotency key: it first looks for a project marked as a sample, listing them without
// texts to keep that cheap. An existing one is answered with 200 and a new one with 201, both in
// the same shape.
http::Response create_sample(store::WorkspaceStore& store, ApiContext& ctx) {
    object_body(ctx);
    // One sample at a time: asking again opens the one the writer has.
    for (const auto& p : store.projects(ctx.user_id, std::nullopt, false))
        if (p.is_sample) return http::json_reply(http::Status::ok, {{"projectId", p.id}});
    std::string id = store.create_project(sample_project(ctx.user_id));
    return http::json_reply(http::Status::created, {{"projectId", id}});
}

// Members that are left out stay unset in `changes`. One sent as null is not the same as one left
// out: the checks refuse it, since none of these fields can be cleared.
http::Response update_project(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    json body = object_body(ctx);
    store::ProjectChanges changes;
    if (const json* name = member(body, "name")) changes.name = checked_name(*name, "name");
    if (const json* language = member(body, "language")) {
        if (!language->is_string() || !one_of(kLanguages, language->get_ref<const std::string&>()))
            throw bad_field("language", "must be one of auto, it, en, fr, es, de, pt");
        changes.language = language->get<std::string>();
    }
    if (const json* kind = member(body, "kind")) changes.kind = checked_kind(kind);
    // A body that changes nothing, `{}` for instance, is an error and does not reach the store. It
    // is reported on `name` because a field error needs one field to point at.
    if (!changes.name && !changes.language && !changes.kind)
        throw bad_field("name", "the body must change name, language or kind");
    store.update_project(ctx.user_id, id, changes);
    return ok_reply();
}

http::Response remove_project(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    auto outcome = store.remove_project(ctx.user_id, id);
    // The store decides whether the project goes to the trash or is deleted for good, and the key
    // of the reply tells the client which of the two happened.
    if (outcome == store::ProjectRemoval::trashed) return ok_reply({{"trashedProjectId", id}});
    return ok_reply({{"deletedProjectId", id}});
}

http::Response reorder_projects(store::WorkspaceStore& store, ApiContext& ctx) {
    json body = object_body(ctx);
    store.reorder_projects(ctx.user_id, id_list(body, "projectIds"));
    return ok_reply();
}

http::Response pulse(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    auto p = store.project_pulse(ctx.user_id, id);
    json out = {{"rows", p.rows}};
    // The key is left out when there is no revision, unlike the optional members of a node, which
    // are written as null.
    if (p.revision) out["revision"] = *p.revision;
    return ok_reply({{"pulse", out}});
}

// ---- the tree

http::Response create_node_once(store::WorkspaceStore& store, ApiContext& ctx, const std::string& project_id) {
    json body = object_body(ctx);
    store::NewNode node;
    node.parent_id = optional_id(body, "parentId");
    const json* kind = member(body, "nodeKind");
    // An absent or null kind means a document. A wrong kind is refused instead of falling back to
    // that, so a misspelt "foldr" does not quietly create a document.
    if (!kind || kind->is_null()) {
        node.node_kind = "document";
    } else if (!kind->is_string() || !one_of(kNodeKinds, kind->get_ref<const std::string&>())) {
        throw bad_field("nodeKind", "must be document or folder");
    } else {
        node.node_kind = kind->get<std::string>();
    }
    const json* title = member(body, "title");
    // Absent, null and blank titles get the default name. A title that is not text, such as 5, is
    // not counted as untitled and so reaches `checked_name`, which refuses it.
    const bool untitled = !title || title->is_null() || (title->is_string() && trim(title->get<std::string>()).empty());
    node.title =
            untitled ? (node.node_kind == "folder" ? "New folder" : "New document") : checked_name(*title, "title");
    auto record = store.create_node(ctx.user_id, project_id, node);
    // The new node is returned without its texts, in the same shape as a node of a lean workspace
    // reply.
    return http::json_reply(http::Status::created, {{"document", node_json(record, false)}});
}

http::Response create_node(store::WorkspaceStore& store, ApiContext& ctx, const std::string& project_id) {
    // The project id is part of the remembered route, so a key counts for this project only.
    return once_per_key(store, ctx, "POST /api/v1/projects/" + project_id + "/documents",
                        [&] { return create_node_once(store, ctx, project_id); });
}

http::Response update_node(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    json body = object_body(ctx);
    store::NodeChanges changes;
    if (const json* title = member(body, "title")) changes.title = checked_name(*title, "title");
    if (const json* status = member(body, "status")) changes.status = checked_status(status);
    // At least one change is required. A null title or status has already been refused above, so
    // what is caught here is a body that names neither.
    if (!changes.title && !changes.status) throw bad_field("title", "the body must change title or status");
    store.update_node(ctx.user_id, id, changes);
    return ok_reply();
}

http::Response move_node(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    json body = object_body(ctx);
    // A body without `parentId` is handled just like one with null: the store is told that there
    // is no parent. A client that forgets the member therefore still sends a move.
    store.move_node(ctx.user_id, id, optional_id(body, "parentId"));
    return ok_reply();
}

http::Response reorder_nodes(store::WorkspaceStore& store, ApiContext& ctx) {
    json body = object_body(ctx);
    auto ids = id_list(body, "documentIds");
    // Needed here because `id_list` lets an empty list through.
    if (ids.empty()) throw bad_field("documentIds", "must name at least one node");
    auto moved = store.reorder_nodes(ctx.user_id, ids, optional_id(body, "targetDocumentId"));
    return ok_reply({{"movedDocumentId", moved}});
}

http::Response trash_node(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    return ok_reply({{"trashedIds", store.trash_node(ctx.user_id, id)}});
}

http::Response duplicate_node_once(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    // The body carries nothing of use; it is read only so that a malformed one is refused before
    // anything is copied.
    object_body(ctx);
    auto record = store.duplicate_node(ctx.user_id, id);
    return http::json_reply(http::Status::created, {{"document", node_json(record, false)}});
}

http::Response duplicate_node(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    return once_per_key(store, ctx, "POST /api/v1/documents/" + id + "/duplicate",
                        [&] { return duplicate_node_once(store, ctx, id); });
}

http::Response batch_status(store::WorkspaceStore& store, ApiContext& ctx) {
    json body = object_body(ctx);
    auto ids = id_list(body, "documentIds");
    auto status = checked_status(member(body, "status"));
    store.set_status(ctx.user_id, ids, status);
    return ok_reply({{"updated", ids.size()}}); // each node once: id_list drops repeats
}

// Null, an absent member and a blank text all reach the store as no synopsis, so `{}` asks for the
// synopsis to be cleared, not kept. The reply shows what the store returned, not what was sent.
http::Response synopsis(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    json body = object_body(ctx);
    const json* value = member(body, "synopsis");
    std::optional<std::string> text;
    if (value && !value->is_null()) {
        if (!value->is_string()) throw bad_field("synopsis", "must be text or null");
        // Size and control characters are checked before trimming, so space around the text counts
        // towards the limit.
        if (value->get_ref<const std::string&>().size() > kMaxSynopsisBytes)
            throw bad_field("synopsis", "must be at most " + size_text(kMaxSynopsisBytes));
        refuse_controls(value->get_ref<const std::string&>(), "synopsis", Lines::many);
        text = trim(value->get_ref<const std::string&>());
        if (text->empty()) text.reset();
    }
    auto stored = store.set_synopsis(ctx.user_id, id, text);
    return ok_reply({{"synopsis", stored ? json(*stored) : json(nullptr)}});
}

// ---- content

http::Response load_contents(store::WorkspaceStore& store, const DocumentIntakes& intakes_of, ApiContext& ctx) {
    json body = object_body(ctx);
    auto project_id = required_id(body, "projectId");
    auto ids = id_list(body, "documentIds");
    auto contents = store.contents(ctx.user_id, project_id, ids);
    json intakes = json::object();
    if (intakes_of && !contents.empty()) {
        std::vector<std::string> found;
        for (const auto& c : contents) found.push_back(c.id);
        intakes = intakes_of(found);
    }
    std::size_t size = 64;
    // Allows each text an eighth more for escaping, plus 256 for the other members. Multiplying
    // before dividing keeps short texts from rounding down: 8000 bytes of tree and 1600 of text
    // give 256 + 9000 + 1800 = 11056.
    for (const auto& c : contents) size += 256 + c.content_json.size() * 9 / 8 + c.content_text.size() * 9 / 8;
    // The bodies are escaped once, straight into the reply.
    http::JsonWriter w(size);
    w.begin_object().key("documents").begin_array();
    for (const auto& c : contents) {
        w.begin_object();
        w.member("contentJson", c.content_json).member("contentText", c.content_text).member("id", c.id);
        w.key("intakes").begin_array();
        // A document without an entry, or with one that is not a list, gets an empty `intakes`
        // list.
        if (auto it = intakes.find(c.id); it != intakes.end() && it->is_array())
            for (const auto& i : *it) w.value(i);
        w.end_array();
        write_optional(w, "synopsis", c.synopsis);
        w.member("updatedAt", c.updated_at);
        w.end_object();
    }
    w.end_array().end_object();
    return http::json_text_reply(http::Status::ok, w.take());
}

// Find and replace across documents.
std::string text_member(const json& body, const char* name) {
    const json* v = member(body, name);
    if (!v || !v->is_string()) throw bad_field(name, "must be text");
    return v->get<std::string>();
}

bool case_option(const json& body) {
    const json* v = member(body, "caseSensitive");
    if (!v || v->is_null()) return false;
    if (!v->is_boolean()) throw bad_field("caseSensitive", "must be true or false");
    return v->get<bool>();
}

// Changes nothing and hands the query to the store even when it is empty, unlike `replace_text`,
// which refuses that.
http::Response find_text(store::WorkspaceStore& store, ApiContext& ctx) {
    json body = object_body(ctx);
    auto project_id = required_id(body, "projectId");
    auto ids = id_list(body, "documentIds");
    auto query = text_member(body, "query");
    auto found = store.find_text(ctx.user_id, project_id, ids, query, case_option(body));
    json results = json::array();
    for (const auto& doc : found) {
        json occurrences = json::array();
        for (const auto& m : doc.occurrences) {
            // The id joins document and ordinal, so the third match might be "d1:3" if the store
            // counts from one. It is unique in the reply only as long as ordinals do not repeat
            // within a document.
            occurrences.push_back({{"id", doc.document_id + ":" + std::to_string(m.ordinal)},
                                   {"ordinal", m.ordinal},
                                   {"excerpt", m.preview_before + m.preview_match + m.preview_after},
                                   {"previewBefore", m.preview_before},
                                   {"previewMatch", m.preview_match},
                                   {"previewAfter", m.preview_after}});
        }
        results.push_back(
                {{"documentId", doc.document_id}, {"total", doc.total}, {"occurrences", std::move(occurrences)}});
    }
    return ok_reply({{"results", std::move(results)}});
}

http::Response replace_text(store::WorkspaceStore& store, ApiContext& ctx) {
    json body = object_body(ctx);
    store::TextReplace request;
    request.project_id = required_id(body, "projectId");
    request.document_ids = id_list(body, "documentIds");
    request.query = text_member(body, "query");
    // An empty query has no sensible match to replace, so it is stopped before the store can touch
    // a document.
    if (request.query.empty()) throw bad_field("query", "must not be empty");
    request.replacement = text_member(body, "replacement");
    request.case_sensitive = case_option(body);
    if (const json* expected = member(body, "expectedUpdatedAt"); expected && !expected->is_null()) {
        if (!expected->is_object()) throw bad_field("expectedUpdatedAt", "must map document ids to date-times");
        // One bad value refuses the whole request before anything is written. The ids are not
        // compared with `documentIds` here; they go to the store as pairs of id and milliseconds.
        for (const auto& [id, value] : expected->items()) {
            std::optional<std::int64_t> ms;
            if (value.is_string()) ms = base::parse_timestamp(value.get<std::string>());
            if (!ms) throw bad_field("expectedUpdatedAt", "must map document ids to ISO-8601 date-times with a zone");
            request.expected_updated_at.emplace_back(id, *ms);
        }
    }
    auto outcome = store.replace_text(ctx.user_id, request);
    json documents = json::array();
    for (const auto& doc : outcome.documents) {
        documents.push_back({{"id", doc.id},
                             {"contentJson", doc.content_json},
                             {"contentText", doc.content_text},
                             {"title", doc.title},
                             {"updatedAt", doc.updated_at}});
    }
    return ok_reply({{"updatedDocuments", std::move(documents)}, {"replacedMatches", outcome.replaced_matches}});
}

// The length of a text as the interface counts it, in UTF-16 code units.
std::size_t js_length(std::string_view text) {
    std::size_t n = 0;
    for (char32_t cp : base::decode_utf8(text)) n += base::utf16_length(cp);
    return n;
}

http::Response conflict_reply(const store::ContentConflict& conflict) {
    // The interface reads this text as JSON from the first 300 characters of
    // the error message, so the writer's name comes first and is shortened
    // until the whole reply fits.
    constexpr std::size_t kReadLimit = 300;
    // The name is cut as code points and encoded again afterwards, so shortening it cannot split a
    // UTF-8 sequence.
    std::u32string name;
    if (conflict.written_by) name = base::decode_utf8(*conflict.written_by);
    if (name.size() > kMaxWriterNameLength) name.resize(kMaxWriterNameLength);
    std::string text;
    while (true) {
        // The ordered type keeps members as they were inserted; plain `json` would sort them and
        // put `error` ahead of `writtenBy`.
        nlohmann::ordered_json body;
        if (conflict.written_by) body["writtenBy"] = base::encode_utf8(name);
        body["error"] = "the document changed since that version";
        body["updatedAt"] = conflict.updated_at;
        text = body.dump(-1, ' ', false, json::error_handler_t::replace);
        // Measured on the finished JSON, since escaping can lengthen a name. With a timestamp of
        // 24 characters the rest takes 105 units, so 100 emoji make 105 + 200 = 305; three are
        // dropped and 299 fit. An empty name ends the loop even when the text is still too long.
        if (js_length(text) <= kReadLimit || name.empty()) break;
        name.pop_back();
    }
    http::Response res = http::json_reply(http::status_of(base::ErrorKind::conflict), json::object());
    // The body is replaced after the reply was built, because `json_reply` would take a sorted
    // object. `prepare_payload` must follow, or the content length would still be that of the
    // empty object.
    res.body() = std::move(text);
    res.prepare_payload();
    return res;
}

http::Response save_content(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    // A save's body is mostly the editor's tree. It is checked in one pass
    // and kept as the client wrote it: no tree is built, nothing dumped.
    const std::string& text_body = ctx.request.body();
    // The fields found refer to `text_body`, so the request's body must stay unchanged until the
    // values have been copied into `save`.
    std::optional<std::vector<http::JsonField>> fields;
    if (text_body.empty())
        fields.emplace(); // an empty body reads as `{}`
    else
        fields = http::object_fields(text_body, true);
    if (!fields) throw bad_field("body", "must be a JSON object");
    const http::JsonField* tree = http::find_field(*fields, "contentJson");
    const auto is_doc = [](const http::JsonField& field) {
        if (field.kind != http::JsonKind::object) return false;
        const http::JsonField* type = http::find_field(field.members, "type");
        return type && type->kind == http::JsonKind::string && http::decode_string(type->text) == "doc";
    };
    if (!tree || !is_doc(*tree)) throw bad_field("contentJson", "must be an editor document (an object of type doc)");
    const http::JsonField* text = http::find_field(*fields, "contentText");
    if (!text || text->kind != http::JsonKind::string) throw bad_field("contentText", "must be text");
    store::ContentSave save;
    // The tree is copied as raw JSON text, whereas the plain text below is decoded, because that
    // one is stored as text and not as a JSON string.
    save.content_json = std::string(tree->text);
    save.content_text = http::decode_string(text->text);
    // An absent or null `updatedAt` leaves the expected version unset, so the store gets nothing
    // to compare with. A value that cannot be read is refused and not ignored, since ignoring it
    // would drop the check the client asked for.
    if (const http::JsonField* version = http::find_field(*fields, "updatedAt");
        version && version->kind != http::JsonKind::null) {
        std::optional<std::int64_t> ms;
        if (version->kind == http::JsonKind::string) ms = base::parse_timestamp(http::decode_string(version->text));
        if (!ms) throw bad_field("updatedAt", "must be an ISO-8601 date-time with a zone");
        save.expected_updated_at = ms;
    }
    auto outcome = store.save_content(ctx.user_id, id, save);
    // A conflict is a normal outcome of the store, not an exception. It is tested first because
    // `std::get` below throws when the variant holds the other type.
    if (auto* conflict = std::get_if<store::ContentConflict>(&outcome)) return conflict_reply(*conflict);
    const auto& saved = std::get<store::SavedContent>(outcome);
    return ok_reply({{"updatedAt", saved.updated_at},
                     {"title", saved.title},
                     {"scanState", saved.scan_state},
                     {"autoVersionCreated", saved.auto_version_created},
                     {"preview", saved.figures.preview},
                     {"metrics", manuscript::to_json(saved.figures.metrics)},
                     {"stats", manuscript::to_json(saved.figures.stats)}});
}

http::Response document_pulse(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    auto p = store.document_pulse(ctx.user_id, id);
    // No connector writes to documents yet, so no activity to report.
    return ok_reply(
            {{"pulse", {{"documentId", p.document_id}, {"updatedAt", p.updated_at}, {"connectorActivity", nullptr}}}});
}

// ---- versions

json version_json(const store::VersionSummary& v) {
    return {{"id", v.id},
            {"kind", v.kind},
            {"summary", v.summary},
            {"createdAt", v.created_at},
            {"wordCount", v.word_count}};
}

http::Response list_versions(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    auto list = store.versions(ctx.user_id, id);
    json versions = json::array();
    for (const auto& v : list.versions) versions.push_back(version_json(v));
    return ok_reply({{"versions", std::move(versions)}, {"versionCount", list.version_count}});
}

http::Response create_version(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    json body = object_body(ctx);
    std::string summary;
    if (const json* value = member(body, "summary"); value && !value->is_null()) {
        if (!value->is_string()) throw bad_field("summary", "must be text");
        // The text is checked before trimming, but its length is measured after it and in
        // characters. Without a summary the store gets an empty string.
        refuse_controls(value->get_ref<const std::string&>(), "summary", Lines::many);
        summary = trim(value->get_ref<const std::string&>());
        if (base::decode_utf8(summary).size() > kMaxVersionSummaryLength)
            throw bad_field("summary", "must be at most " + std::to_string(kMaxVersionSummaryLength) + " characters");
    }
    auto created = store.create_version(ctx.user_id, id, summary);
    // Asked for after the create, so that the count covers the new version.
    auto count = store.versions(ctx.user_id, id).version_count;
    return http::json_reply(http::Status::created, {{"version", version_json(created)}, {"versionCount", count}});
}

http::Response read_version(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    auto v = store.version(ctx.user_id, id);
    json out = version_json(v);
    out["documentId"] = v.document_id;
    out["contentJson"] = v.content_json;
    out["contentText"] = v.content_text;
    return ok_reply({{"version", std::move(out)}});
}

http::Response restore_version(store::WorkspaceStore& store, ApiContext& ctx, const std::string& id) {
    object_body(ctx);
    auto r = store.restore_version(ctx.user_id, id);
    const auto& text = r.saved.content_text;
    // `ok` is given by hand, because `ok_reply` adds it only to an empty body. The contents are
    // sent along so that the client can show the restored text without a second request, and
    // `backupVersionId` passes on the store's id.
    return ok_reply({{"ok", true},
                     {"documentId", r.document_id},
                     {"updatedAt", r.saved.updated_at},
                     {"title", r.saved.title},
                     {"scanState", r.saved.scan_state},
                     {"contentJson", r.content_json},
                     {"contentText", text},
                     {"preview", r.saved.figures.preview},
                     {"metrics", manuscript::to_json(r.saved.figures.metrics)},
                     {"stats", manuscript::to_json(r.saved.figures.stats)},
                     {"backupVersionId", r.backup_version_id},
                     {"versionCount", r.version_count}});
}

// ---- settings

http::Response save_settings(store::WorkspaceStore& store, ApiContext& ctx) {
    json body = object_body(ctx);
    const json* settings = member(body, "settings");
    if (!settings || !settings->is_object()) throw bad_field("settings", "must be a JSON object");
    // The limit applies to this compact dump, the form that is stored, so white space in the
    // request does not count. The `replace` handler puts a replacement character in place of
    // invalid UTF-8, where the default would throw.
    std::string text = settings->dump(-1, ' ', false, json::error_handler_t::replace);
    if (text.size() > kMaxSettingsBytes) throw bad_field("settings", "must be at most " + size_text(kMaxSettingsBytes));
    store.save_user_settings(ctx.user_id, text);
    return ok_reply({{"settings", *settings}});
}

// ---- feedback

std::string feedback_subject(const std::string& type, const std::string& message) {
    // The first line of the message, shortened, after the type.
    std::string first = message.substr(0, message.find_first_of("\r\n"));
    std::u32string chars = base::decode_utf8(first);
    constexpr std::size_t kShown = 60;
    // Cut by characters, not bytes: a line of 75 characters becomes its first 60 and "...", 63 in
    // all, while one of exactly 60 stays as it is.
    if (chars.size() > kShown) {
        chars.resize(kShown);
        first = base::encode_utf8(chars) + "...";
    }
    return "Penwold feedback (" + type + "): " + first;
}

// The reply is a success once the feedback is stored, and `delivered` tells whether a mail went
// out too. `mailer` may be null, which is handled like one that is not configured.
http::Response send_feedback(store::WorkspaceStore& store, mail::Mailer* mailer, ApiContext& ctx) {
    json body = object_body(ctx);
    const json* type = member(body, "type");
    if (!type || !type->is_string() || !one_of(kFeedbackTypes, type->get_ref<const std::string&>()))
        throw bad_field("type", "must be one of bug, idea, confusing, other");
    const json* message = member(body, "message");
    if (!message || !message->is_string()) throw bad_field("message", "must be text");
    std::string text = trim(message->get_ref<const std::string&>());
    if (text.empty()) throw bad_field("message", "must not be empty");
    // The limit is on the trimmed message in bytes; the context has the same limit of its own,
    // measured on its compact dump.
    if (text.size() > kMaxFeedbackBytes) throw bad_field("message", "must be at most " + size_text(kMaxFeedbackBytes));
    json context = json::object();
    if (const json* value = member(body, "context"); value && !value->is_null()) {
        if (!value->is_object()) throw bad_field("context", "must be a JSON object");
        context = *value;
    }
    std::string context_text = context.dump(-1, ' ', false, json::error_handler_t::replace);
    if (context_text.size() > kMaxFeedbackBytes)
        throw bad_field("context", "must be at most " + size_text(kMaxFeedbackBytes));

    store::NewFeedback feedback{ctx.user_id, type->get<std::string>(), text, context_text};
    // Kept first: whatever happens to the mail, the feedback is not lost.
    const std::string id = store.save_feedback(feedback);
    if (!mailer || !mailer->configured()) return ok_reply({{"ok", true}, {"delivered", false}});

    mail::Message mail;
    mail.subject = feedback_subject(feedback.type, text);
    mail.body = "Type: " + feedback.type + "\nAccount: " + ctx.user_id + "\nFeedback id: " + id + "\n\nMessage:\n" +
                text + "\n\nContext:\n" + context.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    auto failure = mailer->send(mail);
    // Recorded after success as well as failure; `failure` holds the reason, or nothing when the
    // mail was sent.
    store.record_feedback_delivery(id, failure);
    if (failure) {
        log::warn("feedback " + id + ": could not deliver by mail: " + *failure);
        // Still a 200 reply: an error status would invite the client to send again and store the
        // same feedback twice.
        return ok_reply({{"ok", true},
                         {"delivered", false},
                         {"error", "The feedback was kept, but the mail delivery failed."}});
    }
    return ok_reply({{"ok", true}, {"delivered", true}});
}

// ---- the trash

http::Response trash_listing(store::WorkspaceStore& store, ApiContext& ctx) {
    // Projects and documents come as two lists, and a document carries the name of its project so
    // that it can be shown without another request.
    auto listing = store.trash(ctx.user_id);
    json projects = json::array(), documents = json::array();
    for (const auto& p : listing.projects)
        projects.push_back({{"id", p.id}, {"name", p.name}, {"deletedAt", p.deleted_at}});
    for (const auto& d : listing.documents)
        documents.push_back({{"id", d.id},
                             {"title", d.title},
                             {"nodeKind", d.node_kind},
                             {"projectId", d.project_id},
                             {"projectName", d.project_name},
                             {"itemsInside", d.items_inside},
                             {"deletedAt", d.deleted_at}});
    return ok_reply({{"projects", std::move(projects)}, {"documents", std::move(documents)}});
}

http::Response trash_action(store::WorkspaceStore& store, ApiContext& ctx) {
    json body = object_body(ctx);
    const json* action = member(body, "action");
    if (!action || !action->is_string() || (*action != "restore" && *action != "delete"))
        throw bad_field("action", "must be restore or delete");
    const json* kind = member(body, "kind");
    if (!kind || !kind->is_string() || (*kind != "document" && *kind != "project"))
        throw bad_field("kind", "must be document or project");
    auto id = required_id(body, "id");
    // Restoring works for both kinds, while deleting from here is for documents only. The kind is
    // therefore checked against the action after both words are known to be valid.
    if (*action == "restore")
        return ok_reply({{"restoredId", store.restore(ctx.user_id, kind->get<std::string>(), id)}});
    if (*kind != "document")
        throw bad_field("kind",
                        "must be document; a project in the trash is deleted with DELETE /api/v1/projects/{id}");
    return ok_reply({{"deletedId", store.delete_trashed_node(ctx.user_id, id)}});
}

// `p` supplies the project id and the documents among which the card's profile is looked up. When
// the profile's id is not among them, `profileDocument` is null, the same as for a card without
// one.
json card_json(const store::CardRecord& c, bool character, const store::ProjectRecord& p) {
    json profile = nullptr;
    if (c.profile_document_id) {
        for (const auto& d : p.documents)
            if (d.id == *c.profile_document_id)
                profile = {{"id", d.id},
                           {"parentId", d.parent_id ? json(*d.parent_id) : json(nullptr)},
                           {"title", d.title}};
    }
    json card = {
            {"id", c.id},
            {"projectId", p.id},
            {"name", c.name},
            {"aliasesJson", c.aliases_json},
            {"summary", c.summary},
            {"status", c.status},
            {"evidenceJson", c.evidence_json},
            {"sourceDocumentsJson", c.source_documents_json},
            {"sortOrder", c.sort_order},
            {"profileDocument", profile},
    };
    // Locations use the same record but do not get these three members.
    if (character) {
        card["characteristics"] = c.characteristics;
        card["role"] = c.role;
        card["pov"] = c.pov;
    }
    return card;
}

} // namespace

namespace {

// The metrics and the stats as to_json writes them, keys in ascending order.
void write_metrics(http::JsonWriter& w, const manuscript::TextFigures& f) {
    const auto& m = f.metrics;
    w.key("metrics").begin_object();
    w.member("characters", m.characters).member("characters_without_spaces", m.characters_without_spaces);
    w.member("lines", m.lines);
    w.key("pages").value(json(m.pages));
    w.member("paragraphs", m.paragraphs).member("sentences", m.sentences).member("words", m.words);
    w.end_object();
}

void write_stats(http::JsonWriter& w, const manuscript::TextStats& s) {
    w.key("stats").begin_object();
    w.member("chars", s.chars).member("charsNoSpaces", s.chars_no_spaces).member("lines", s.lines);
    w.member("paragraphs", s.paragraphs).member("sentences", s.sentences).member("words", s.words);
    w.end_object();
}

// One node of the tree; keys in ascending order, as the tree dump sorts them.
// `goals`, when given, holds the node's writing goals; `intakes` the scans'
// intakes of the project's documents, by document id.
void write_node(http::JsonWriter& w, const store::DocumentRecord& d, bool with_content, const json* goals = nullptr,
                const json* intakes = nullptr) {
    // Nothing sorts the keys later, so each member must stay at its alphabetical place. `goals`
    // and `intakes` may be null; their lists are then written empty, not left out.
    w.begin_object();
    w.member("connectorActivity", nullptr);
    // A lean reply leaves both keys out altogether, so a client can tell a text that was not sent
    // from an empty one.
    if (with_content) w.member("contentJson", d.content_json).member("contentText", d.content_text);
    w.member("createdAt", d.created_at);
    write_optional(w, "deletedAt", d.deleted_at);
    w.member("id", d.id);
    w.key("intakes").begin_array();
    if (intakes)
        if (auto it = intakes->find(d.id); it != intakes->end() && it->is_array())
            for (const auto& i : *it) w.value(i);
    w.end_array();
    write_metrics(w, d.figures);
    w.member("nodeKind", d.node_kind);
    write_optional(w, "parentId", d.parent_id);
    w.member("preview", d.figures.preview);
    w.member("projectId", d.project_id).member("scanState", d.scan_state).member("sortOrder", d.sort_order);
    write_stats(w, d.figures.stats);
    w.member("status", d.status);
    write_optional(w, "systemRole", d.system_role);
    w.member("title", d.title).member("updatedAt", d.updated_at).member("versionCount", d.version_count);
    w.key("writingGoals").begin_array();
    // An entry that is not a list is treated as no goals.
    if (goals && goals->is_array())
        for (const auto& goal : *goals) w.value(goal);
    w.end_array();
    w.end_object();
}

// Writes one project with its keys in ascending order, like `write_node`. `given` is the object
// from the collections hook, or null; its lists are matched by the same names the reply uses.
void write_project(http::JsonWriter& w, const store::ProjectRecord& p, bool with_content, const json* given) {
    const auto empty_list = [&](std::string_view name) { w.key(name).begin_array().end_array(); };
    // A collection from `given` when it holds one, else the workspace's own.
    const auto collection = [&](const char* name) -> const json* {
        if (!given) return nullptr;
        auto it = given->find(name);
        return it != given->end() && it->is_array() ? &*it : nullptr;
    };
    const auto cards = [&](const char* name, const std::vector<store::CardRecord>& list, bool character) {
        w.key(name).begin_array();
        // An empty list in `given` still counts as given, so it hides the cards of the record. The
        // record is used only when the name is missing or does not hold a list.
        if (const json* c = collection(name)) {
            for (const auto& card : *c) w.value(card);
        } else {
            for (const auto& c : list) w.value(card_json(c, character, p));
        }
        w.end_array();
    };
    // These collections have no counterpart in the project record, so without `given` they are
    // written as empty lists.
    const auto other = [&](const char* name) {
        w.key(name).begin_array();
        if (const json* c = collection(name))
            for (const auto& card : *c) w.value(card);
        w.end_array();
    };
    const json* intakes = nullptr;
    // Looked up once for the whole project; `write_node` then picks each document's own entry by
    // id.
    if (given)
        if (auto it = given->find("intakesByDocument"); it != given->end() && it->is_object()) intakes = &*it;
    w.begin_object();
    other("annotations");
    other("bibliographyItems");
    cards("characters", p.characters, true);
    other("charterItems");
    other("checklistItems");
    w.member("createdAt", p.created_at);
    // Goals of nodes, by node id (`documentGoals` of `given`).
    const json* node_goals = nullptr;
    if (given) {
        auto it = given->find("documentGoals");
        // This map holds the goals of single nodes. The project's own goals are a separate list,
        // written under `writingGoals` near the end.
        if (it != given->end() && it->is_object()) node_goals = &*it;
    }
    w.key("documents").begin_array();
    for (const auto& d : p.documents) {
        const json* goals = nullptr;
        if (node_goals) {
            auto it = node_goals->find(d.id);
            if (it != node_goals->end()) goals = &*it;
        }
        write_node(w, d, with_content, goals, intakes);
    }
    w.end_array();
    w.member("id", p.id).member("isSample", p.is_sample).member("kind", p.kind).member("language", p.language);
    cards("locations", p.locations, false);
    w.member("name", p.name);
    other("periods");
    w.member("publishingJson", p.publishing_json);
    other("readerThreads");
    w.member("updatedAt", p.updated_at);
    other("writingGoals");
    w.end_object();
}

} // namespace

// Goes through `write_node` and parses the text again, which costs a second pass but leaves one
// place that defines a node's shape. Goals and intakes are not passed, so both lists are empty
// here.
json node_json(const store::DocumentRecord& d, bool with_content) {
    http::JsonWriter w;
    write_node(w, d, with_content);
    return json::parse(w.text());
}

json project_json(const store::ProjectRecord& p, bool with_content) {
    // No collections are passed, so only characters and locations can be filled, from the record
    // itself.
    http::JsonWriter w;
    write_project(w, p, with_content);
    return json::parse(w.text());
}

// The handlers registered here hold their own copies of the shared pointers and hooks, so the
// store and the mailer live as long as the router keeps the routes.
void add_workspace_routes(ApiRouter& router, std::shared_ptr<store::WorkspaceStore> store,
                          std::shared_ptr<mail::Mailer> mailer, ProjectCollections collections,
                          WriterAnnouncements announcements, DocumentIntakes intakes) {
    using http::Verb;
    using Params = http::PathParams;
    // Routes without an id in the path.
    auto plain = [&](Verb verb, std::string pattern, http::Response (*fn)(store::WorkspaceStore&, ApiContext&)) {
        // `fn` is a plain function pointer, so a lambda fits only if it captures nothing. Handlers
        // that need a hook or the mailer are therefore added to the router directly.
        router.add(verb, std::move(pattern),
                   guarded([store, fn](ApiContext& ctx, const Params&) { return fn(*store, ctx); }));
    };
    // Routes with one id in the path, under the placeholder `name`.
    auto with_id = [&](Verb verb, std::string pattern, std::string name,
                       http::Response (*fn)(store::WorkspaceStore&, ApiContext&, const std::string&)) {
        router.add(verb, std::move(pattern), guarded([store, fn, name](ApiContext& ctx, const Params& params) {
                       // `name` has to match the placeholder in the pattern, as the id is looked
                       // up by it. It is captured by value because the handler runs long after
                       // this function has returned.
                       return fn(*store, ctx, params.get(name));
                   }));
    };

    router.add(Verb::get, "/api/v1/workspace",
               guarded([store, collections, announcements](ApiContext& ctx, const Params&) {
                   return load_workspace(*store, collections, announcements, ctx);
               }));
    plain(Verb::post, "/api/v1/projects", create_project);
    plain(Verb::post, "/api/v1/projects/sample", create_sample);
    plain(Verb::post, "/api/v1/projects/reorder", reorder_projects);
    with_id(Verb::patch, "/api/v1/projects/{projectId}", "projectId", update_project);
    with_id(Verb::delete_, "/api/v1/projects/{projectId}", "projectId", remove_project);
    with_id(Verb::post, "/api/v1/projects/{projectId}/brief", "projectId",
            [](store::WorkspaceStore& s, ApiContext& ctx, const std::string& id) {
                object_body(ctx);
                // Named "ensure" in the store and answered with 200, not 201: the reply gives the
                // brief's document id and does not say whether it was just made.
                return ok_reply({{"documentId", s.ensure_brief(ctx.user_id, id)}});
            });
    with_id(Verb::get, "/api/v1/projects/{projectId}/pulse", "projectId", pulse);
    with_id(Verb::post, "/api/v1/projects/{projectId}/documents", "projectId", create_node);

    plain(Verb::post, "/api/v1/documents/reorder", reorder_nodes);
    plain(Verb::post, "/api/v1/documents/status", batch_status);
    router.add(Verb::post, "/api/v1/documents/content", guarded([store, intakes](ApiContext& ctx, const Params&) {
                   return load_contents(*store, intakes, ctx);
               }));
    plain(Verb::post, "/api/v1/documents/find", find_text);
    plain(Verb::post, "/api/v1/documents/replace", replace_text);
    with_id(Verb::patch, "/api/v1/documents/{documentId}", "documentId", update_node);
    with_id(Verb::delete_, "/api/v1/documents/{documentId}", "documentId", trash_node);
    with_id(Verb::post, "/api/v1/documents/{documentId}/move", "documentId", move_node);
    with_id(Verb::post, "/api/v1/documents/{documentId}/duplicate", "documentId", duplicate_node);
    with_id(Verb::post, "/api/v1/documents/{documentId}/synopsis", "documentId", synopsis);
    with_id(Verb::put, "/api/v1/documents/{documentId}/content", "documentId", save_content);
    with_id(Verb::get, "/api/v1/documents/{documentId}/pulse", "documentId", document_pulse);
    with_id(Verb::get, "/api/v1/documents/{documentId}/versions-list", "documentId", list_versions);
    with_id(Verb::post, "/api/v1/documents/{documentId}/versions", "documentId", create_version);
    with_id(Verb::get, "/api/v1/document-versions/{versionId}", "versionId", read_version);
    with_id(Verb::post, "/api/v1/document-versions/{versionId}/restore", "versionId", restore_version);

    plain(Verb::put, "/api/v1/settings", save_settings);
    router.add(Verb::post, "/api/v1/feedback", guarded([store, mailer](ApiContext& ctx, const Params&) {
                   // `get()` gives null when no mailer was passed in, which `send_feedback`
                   // accepts.
                   return send_feedback(*store, mailer.get(), ctx);
               }));

    plain(Verb::get, "/api/v1/trash", trash_listing);
    plain(Verb::post, "/api/v1/trash", trash_action);
    // Empties the whole trash of the account. A single document is deleted by a POST to the same
    // path with the action "delete".
    plain(Verb::delete_, "/api/v1/trash", [](store::WorkspaceStore& s, ApiContext& ctx) {
        return ok_reply({{"removed", s.empty_trash(ctx.user_id)}});
    });
}

} // namespace penwold::api
