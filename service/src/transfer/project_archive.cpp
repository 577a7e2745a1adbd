/*
 * Turns a stored project into a ZIP, and such a ZIP back into a new project held in memory. Export
 * picks the tree nodes, fetches the content of the chosen documents, and packs one JSON record
 * plus a .json and a .txt entry per document. Import unzips, drops a shared top folder, checks the
 * record, then walks the tree, noting in a map what each archive id became. Cards are read last
 * because their links resolve through that map. Both directions depend on parents coming before
 * children: in_tree_order supplies that order on export, and import refuses a tree without it.
 */
#include "transfer/project_archive.hpp"

#include "base/error.hpp"
#include "base/strings.hpp"
#include "base/utf8.hpp"
#include "http/json_scan.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>

namespace penwold::transfer {

namespace {

using base::Error;
using base::ErrorKind;
using nlohmann::json;

// Looked up by exact name once a common top folder is gone; export also makes it the first entry.
constexpr const char* kRecordName = "project.json";
// Applies to project.json and to each document's .json entry, on the raw text before it is parsed.
constexpr std::size_t kMaxJsonDepth = 64;
constexpr std::size_t kMaxTitleLength = 200; // characters
// Counted in bytes, unlike the title limit, because the check uses std::string::size().
constexpr std::size_t kMaxIdLength = 100;
// Applied to characters and locations separately, so one archive can carry up to 10000 cards in
// total.
constexpr std::size_t kMaxCards = 5000;

// These lists are matched exactly, including case. The fallbacks handed to checked_choice for
// absent fields (fiction, auto, draft, to_verify, unknown) are themselves listed, so a defaulted
// field still holds a known value; keep that true when editing the lists.
constexpr std::array<std::string_view, 6> kProjectKinds = {"fiction", "nonfiction", "script", "comic", "game", "other"};
constexpr std::array<std::string_view, 7> kLanguages = {"auto", "it", "en", "fr", "es", "de", "pt"};
constexpr std::array<std::string_view, 3> kStatuses = {"draft", "canon", "material"};
constexpr std::array<std::string_view, 3> kCardStatuses = {"to_verify", "canon", "unused"};
constexpr std::array<std::string_view, 6> kRoles = {"protagonist", "narrator",  "antagonist",
                                                    "supporting",  "mentioned", "unknown"};
constexpr std::array<std::string_view, 5> kPovs = {"viewpoint", "secondary_viewpoint", "mentioned_only", "not_pov",
                                                   "unknown"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& values, std::string_view v) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

// Being noreturn, it lets callers dereference an iterator right after the check that guards it.
// The throw ends the import while the project is still a local value, so a refused archive leaves
// nothing in the store.
[[noreturn]] void refuse(const std::string& why) {
    throw Error(ErrorKind::bad_input, "not a Penwold project archive: " + why);
}

// Shared by export and import so the names written and the names looked up cannot drift apart. The
// id goes in unescaped, which is why import refuses ids with slashes: id "a1" gives
// documents/a1.json and documents/a1.txt.
std::string document_entry(const std::string& id, const char* extension) {
    return "documents/" + id + extension;
}

// ---- writing

json card_json(const store::CardRecord& c, bool character, const std::set<std::string>& exported) {
    // The false argument makes a parse failure return a discarded value instead of throwing. That
    // value is not an array, so unreadable aliases are exported as an empty list rather than
    // failing the whole export.
    json aliases = json::parse(c.aliases_json, nullptr, false);
    if (!aliases.is_array()) aliases = json::array();
    json out = {{"name", c.name}, {"aliases", aliases}, {"summary", c.summary}, {"status", c.status}};
    if (character) {
        out["characteristics"] = c.characteristics;
        out["role"] = c.role;
        out["pov"] = c.pov;
    }
    // A link to a document outside the selection is written as null, because import refuses a card
    // whose profile document is not in the archive's tree.
    out["profileDocumentId"] = c.profile_document_id && exported.count(*c.profile_document_id)
                                       ? json(*c.profile_document_id)
                                       : json(nullptr);
    return out;
}

// ---- reading

std::string text_field(const json& object, const char* name, const std::string& where, bool required = true) {
    // Null counts as absent. An absent field is refused when required and read as empty text
    // otherwise, but a value of another type is refused in both cases. A required field may still
    // be an empty string, so callers that need content test for it themselves.
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        if (required) refuse(where + " has no " + name);
        return {};
    }
    if (!it->is_string()) refuse(where + ": " + name + " must be text");
    const std::string& value = it->get_ref<const std::string&>();
    if (!base::valid_utf8(value)) refuse(where + ": " + name + " is not UTF-8");
    return value;
}

// Trimming comes first, so a title of spaces is refused as empty and the length limit applies to
// what is kept.
std::string checked_title(const json& object, const char* name, const std::string& where) {
    std::string title = base::trim(text_field(object, name, where));
    if (title.empty()) refuse(where + ": " + name + " is empty");
    // The bytes must be unsigned: as signed char, the bytes of a multi-byte character would be
    // negative and pass for control characters. In UTF-8 those bytes are 0x80 or above, so "é" is
    // not caught here.
    for (unsigned char c : title)
        if (c < 0x20 || c == 0x7f) refuse(where + ": " + name + " holds a control character");
    // Decoding makes the limit count characters: 200 times "é" is 400 bytes and still fits.
    if (base::decode_utf8(title).size() > kMaxTitleLength)
        refuse(where + ": " + name + " is longer than " + std::to_string(kMaxTitleLength) + " characters");
    return title;
}

// Only an absent or null field takes the fallback; a present value that is not listed is refused,
// not replaced. A caller can pass an empty fallback to tell "absent" from a real choice, as the
// tree walk does for a node's kind.
template <std::size_t N>
std::string checked_choice(const json& object, const char* name, const std::string& where,
                           const std::array<std::string_view, N>& values, std::string fallback) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return fallback;
    if (!it->is_string() || !one_of(values, it->get_ref<const std::string&>()))
        refuse(where + ": " + name + " is not one of the known values");
    return it->get<std::string>();
}

json parse_entry_json(const std::string& text, const std::string& entry) {
    // The depth test must precede the parse, so that deeply nested input is turned away before a
    // JSON tree is built from it.
    if (http::json_nests_deeper_than(text, kMaxJsonDepth)) refuse(entry + " nests too deep");
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) refuse(entry + " is not JSON");
    return parsed;
}

// The common top folder of every entry, when project.json sits only there.
std::string top_folder(const ZipEntries& entries) {
    // The result keeps its slash, so callers can cut it off by length. "novel/project.json" with
    // "novel/documents/a.json" gives "novel/"; one entry at the root, or one under another folder,
    // gives an empty result and the names stay as they are.
    if (entries.count(kRecordName)) return {};
    std::string top;
    for (const auto& [name, _] : entries) {
        const auto slash = name.find('/');
        if (slash == std::string::npos) return {};
        const std::string first = name.substr(0, slash + 1);
        if (top.empty())
            top = first;
        else if (first != top)
            return {};
    }
    return top;
}

// Takes the entries by value so their data can be moved into the renamed map. Names that differed
// before still differ afterwards, since the same prefix is cut from each, so no emplace is lost to
// a duplicate.
ZipEntries without_top_folder(ZipEntries entries) {
    const std::string top = top_folder(entries);
    if (top.empty()) return entries;
    ZipEntries out;
    for (auto& [name, data] : entries) out.emplace(name.substr(top.size()), std::move(data));
    return out;
}

} // namespace

// Groups the nodes by parent, then walks depth first from those without one. A node whose parent
// is missing sits in a group that is never visited, and so does a cycle of parents. The returned
// pointers refer to elements of `nodes`, which must outlive them unchanged. The stable sort keeps
// the input order for equal sort_order values.
std::vector<const store::DocumentRecord*> in_tree_order(const std::vector<store::DocumentRecord>& nodes) {
    std::map<std::optional<std::string>, std::vector<const store::DocumentRecord*>> children;
    for (const auto& d : nodes) children[d.parent_id].push_back(&d);
    for (auto& [_, list] : children)
        std::stable_sort(list.begin(), list.end(),
                         [](const auto* a, const auto* b) { return a->sort_order < b->sort_order; });
    std::vector<const store::DocumentRecord*> out;
    std::vector<const store::DocumentRecord*> stack;
    // Pushes siblings in reverse so that the first one is popped first. With roots A and B and A's
    // child A1, the stack holds B, A; popping A adds A1, and the result is A, A1, B.
    auto push_children = [&](const std::optional<std::string>& parent) {
        auto it = children.find(parent);
        if (it == children.end()) return;
        for (auto r = it->second.rbegin(); r != it->second.rend(); ++r) stack.push_back(*r);
    };
    push_children(std::nullopt);
    // The size bound ends the walk even if repeated ids make the same children be pushed more than
    // once.
    while (!stack.empty() && out.size() <= nodes.size()) {
        const auto* d = stack.back();
        stack.pop_back();
        out.push_back(d);
        push_children(d->id);
    }
    return out;
}

// Tests only for the entry's presence; its content is not parsed, so a true result does not mean
// read_project_archive will accept the archive.
bool looks_like_project_archive(const ZipEntries& entries) {
    return without_top_folder(entries).count(kRecordName) > 0;
}

// `project` refers into `projects`, and `ordered` and `by_id` hold pointers into its documents, so
// `projects` has to stay alive and unmodified until the end of the function.
std::string export_project_archive(store::WorkspaceStore& store, const std::string& owner_id,
                                   const std::string& project_id, const ArchiveScope& scope) {
    auto projects = store.projects(owner_id, project_id, false);
    if (projects.empty()) throw Error(ErrorKind::not_found, "project not found");
    const store::ProjectRecord& project = projects.front();
    const auto ordered = in_tree_order(project.documents);

    // The nodes to write: all of them, or the selection with its ancestors
    // (and its descendants when asked).
    std::map<std::string, const store::DocumentRecord*> by_id;
    for (const auto& d : project.documents) by_id[d.id] = &d;
    std::set<std::string> chosen;
    if (scope.document_ids.empty()) {
        for (const auto& d : project.documents) chosen.insert(d.id);
    } else {
        for (const auto& id : scope.document_ids) {
            // Ids that the project does not hold are skipped without an error.
            if (!by_id.count(id)) continue;
            // Climbs from the selected node to its root by pointing `at` at id strings owned by
            // the scope or the project, without copies. It stops at a node with no parent or with
            // a parent the project does not hold.
            for (const std::string* at = &id; at;) {
                chosen.insert(*at);
                const auto* node = by_id.at(*at);
                at = node->parent_id && by_id.count(*node->parent_id) ? &*node->parent_id : nullptr;
            }
        }
        if (scope.include_children) {
            // Tree order puts parents first, so one pass takes whole subtrees.
            std::set<std::string> roots(scope.document_ids.begin(), scope.document_ids.end());
            // Kept apart from `chosen`, which also has the ancestors: testing against `chosen`
            // would pull in the siblings of a selected node. With F > G > D and only G selected, F
            // is written as an ancestor, D as a descendant, and F's other children stay out.
            std::set<std::string> inside;
            for (const auto* d : ordered) {
                if (roots.count(d->id) || (d->parent_id && inside.count(*d->parent_id))) {
                    inside.insert(d->id);
                    chosen.insert(d->id);
                }
            }
        }
    }

    std::vector<std::string> ids;
    for (const auto* d : ordered)
        if (chosen.count(d->id) && d->node_kind == "document") ids.push_back(d->id);
    // Keyed by id so the result does not depend on the order in which the store returns the
    // contents. Folders are not requested.
    std::map<std::string, store::DocumentContent> contents;
    for (auto& c : store.contents(owner_id, project_id, ids)) contents.emplace(c.id, std::move(c));

    json tree = json::array();
    std::vector<std::pair<std::string, std::string>> files;
    // The slot is taken now so that project.json comes first in the ZIP, though its text needs the
    // finished tree.
    files.emplace_back(kRecordName, std::string()); // filled in below
    for (const auto* node_record : ordered) {
        const store::DocumentRecord& d = *node_record;
        if (!chosen.count(d.id)) continue;
        json node = {{"id", d.id},          {"parentId", d.parent_id ? json(*d.parent_id) : json(nullptr)},
                     {"kind", d.node_kind}, {"systemRole", d.system_role ? json(*d.system_role) : json(nullptr)},
                     {"title", d.title},    {"status", d.status},
                     {"synopsis", nullptr}};
        if (d.node_kind == "document") {
            auto it = contents.find(d.id);
            std::string content_json = it != contents.end() ? it->second.content_json : std::string();
            std::string content_text = it != contents.end() ? it->second.content_text : std::string();
            if (it != contents.end() && it->second.synopsis) node["synopsis"] = *it->second.synopsis;
            // Import parses this entry and requires an object, so a document without stored
            // content gets a tree with one empty paragraph. The .txt entry may be empty, but it is
            // still written because import demands both.
            if (content_json.empty()) content_json = R"({"type":"doc","content":[{"type":"paragraph"}]})";
            files.emplace_back(document_entry(d.id, ".json"), std::move(content_json));
            files.emplace_back(document_entry(d.id, ".txt"), std::move(content_text));
        }
        tree.push_back(std::move(node));
    }

    json characters = json::array(), locations = json::array();
    for (const auto& c : project.characters) characters.push_back(card_json(c, true, chosen));
    for (const auto& c : project.locations) locations.push_back(card_json(c, false, chosen));
    // Empty or unreadable publishing data becomes an empty object, as import refuses any other
    // non-null type there.
    json publishing = json::parse(project.publishing_json.empty() ? "{}" : project.publishing_json, nullptr, false);
    if (!publishing.is_object()) publishing = json::object();

    json record = {{"format", kArchiveFormatName},
                   {"formatVersion", kArchiveFormatVersion},
                   {"project",
                    {{"name", project.name},
                     {"kind", project.kind},
                     {"language", project.language},
                     {"publishing", publishing}}},
                   {"tree", tree},
                   {"characters", characters},
                   {"locations", locations}};
    files.front().second = record.dump(2);
    return write_zip(files);
}

store::NewProject read_project_archive(std::string_view bytes, const std::string& owner_id,
                                       const ArchiveLimits& limits) {
    // The ZIP limits apply while unpacking, before any of the layout checks below.
    ZipEntries entries = without_top_folder(read_zip(bytes, limits.zip));
    auto record_entry = entries.find(kRecordName);
    if (record_entry == entries.end()) refuse("it holds no project.json");
    const json record = parse_entry_json(record_entry->second, kRecordName);
    if (!record.is_object()) refuse("project.json is not an object");
    // Only a text value that differs is refused here; an absent format passes on to the version
    // check, which is mandatory.
    if (auto f = record.find("format"); f != record.end() && f->is_string() && *f != kArchiveFormatName)
        refuse("project.json names another format");
    auto version = record.find("formatVersion");
    // A version written as 1.0 is a floating-point number to the JSON parser and is refused; it
    // has to be the integer 1.
    if (version == record.end() || !version->is_number_integer()) refuse("project.json has no formatVersion");
    if (version->get<std::int64_t>() != kArchiveFormatVersion)
        refuse("format version " + version->dump() + " is not supported (this service reads version " +
               std::to_string(kArchiveFormatVersion) + ")");

    auto project = record.find("project");
    if (project == record.end() || !project->is_object()) refuse("project.json has no project");
    store::NewProject out;
    out.owner_id = owner_id;
    out.name = checked_title(*project, "name", "the project");
    out.kind = checked_choice(*project, "kind", "the project", kProjectKinds, "fiction");
    out.language = checked_choice(*project, "language", "the project", kLanguages, "auto");
    // The object is kept as JSON text without looking at its fields; when absent or null,
    // publishing_json keeps its default.
    if (auto p = project->find("publishing"); p != project->end() && !p->is_null()) {
        if (!p->is_object()) refuse("the project: publishing must be an object");
        out.publishing_json = p->dump();
    }

    auto tree = record.find("tree");
    if (tree == record.end() || !tree->is_array()) refuse("project.json has no tree");
    if (tree->size() > limits.tree.max_nodes)
        refuse("the tree has more than " + std::to_string(limits.tree.max_nodes) + " nodes");

    // Archive ids to what they became: a seed index, a system folder, or the brief.
    struct Placed {
        // Index into out.nodes. Empty for a system folder and for the brief, which do not become
        // seed nodes.
        std::optional<std::size_t> seed;
        std::optional<std::string> system_role;
        bool brief = false;
        bool folder = false;
        std::size_t depth = 1;
    };
    std::map<std::string, Placed> placed;
    std::set<std::string> used_entries = {kRecordName};
    std::set<std::string> roles;
    std::set<std::string> parents_of_something;
    // Collected in a pass of its own because a node's children come after it, so the main walk
    // could not yet tell whether a possible brief has any.
    for (const auto& node : *tree)
        if (node.is_object())
            if (auto p = node.find("parentId"); p != node.end() && p->is_string())
                parents_of_something.insert(p->get<std::string>());

    std::size_t index = 0;
    for (const auto& node : *tree) {
        const std::string where = "tree node " + std::to_string(++index);
        if (!node.is_object()) refuse(where + " is not an object");
        const std::string id = text_field(node, "id", where);
        // The id becomes part of an entry name, so path separators and dot names are refused.
        if (id.empty() || id.size() > kMaxIdLength || id.find('/') != std::string::npos ||
            id.find('\\') != std::string::npos || id == "." || id == "..")
            refuse(where + ": id is not a usable identifier");
        if (placed.count(id)) refuse(where + ": id " + id + " appears twice");
        const std::string kind =
                checked_choice(node, "kind", where, std::array<std::string_view, 2>{"document", "folder"}, "");
        if (kind.empty()) refuse(where + " has no kind");

        std::optional<std::string> parent;
        if (auto p = node.find("parentId"); p != node.end() && !p->is_null()) {
            if (!p->is_string()) refuse(where + ": parentId must be an id or null");
            parent = p->get<std::string>();
            // Requiring the parent to be placed already also rules out cycles and nodes that are
            // their own parent, and makes the parent's depth known.
            if (!placed.count(*parent)) refuse(where + ": its parent does not come before it in the tree");
        }
        // Top-level nodes have depth 1, so with a max_depth of 3 a child of a depth 3 folder is
        // refused.
        const std::size_t depth = parent ? placed.at(*parent).depth + 1 : 1;
        if (depth > limits.tree.max_depth)
            refuse(where + " nests deeper than " + std::to_string(limits.tree.max_depth) + " levels");

        if (parent && !placed.at(*parent).folder) refuse(where + ": its parent is not a folder");

        Placed at;
        at.depth = depth;
        at.folder = kind == "folder";
        // A system folder of the archive is the new project's own.
        if (auto r = node.find("systemRole"); r != node.end() && !r->is_null()) {
            if (!r->is_string()) refuse(where + ": systemRole must be text or null");
            const std::string role = r->get<std::string>();
            bool known = false;
            for (const auto& folder : store::kSystemFolders) known = known || role == folder.role;
            if (!known) refuse(where + ": systemRole " + role + " is not a system folder");
            if (parent || kind != "folder") refuse(where + ": a system folder must be a top-level folder");
            // insert reports false for a role already seen, which catches duplicates in the same
            // step that records it.
            if (!roles.insert(role).second) refuse(where + ": the system folder " + role + " appears twice");
            at.system_role = role;
            // Recorded without a seed, so nothing is created for it; its children find the role
            // here and attach to the project's folder by that role.
            placed.emplace(id, at);
            continue;
        }

        const std::string title = checked_title(node, "title", where);
        const std::string status = checked_choice(node, "status", where, kStatuses, "draft");
        std::optional<std::string> synopsis;
        if (auto s = node.find("synopsis"); s != node.end() && !s->is_null())
            synopsis = text_field(node, "synopsis", where);

        std::string content_json, content_text;
        if (kind == "document") {
            const std::string tree_entry = document_entry(id, ".json"), text_entry = document_entry(id, ".txt");
            auto t = entries.find(tree_entry);
            auto x = entries.find(text_entry);
            if (t == entries.end()) refuse(where + ": " + tree_entry + " is missing");
            if (x == entries.end()) refuse(where + ": " + text_entry + " is missing");
            // Parsed only to check it: the project receives the entry's original text, not a
            // re-serialized copy.
            const json content = parse_entry_json(t->second, tree_entry);
            if (!content.is_object()) refuse(tree_entry + " is not a document tree");
            if (!base::valid_utf8(x->second)) refuse(text_entry + " is not UTF-8");
            content_json = t->second;
            content_text = x->second;
            used_entries.insert(tree_entry);
            used_entries.insert(text_entry);
        }

        // The first top-level "Project Brief" without children is the project's brief.
        if (!parent && kind == "document" && title == store::kBriefTitle && !out.brief_document &&
            !parents_of_something.count(id)) {
            out.brief_document = std::make_pair(std::move(content_json), std::move(content_text));
            at.brief = true;
            placed.emplace(id, at);
            continue;
        }

        store::SeedNode seed;
        if (parent) {
            const Placed& up = placed.at(*parent);
            // The parent is known to be a folder here, so it has either a system role or a seed
            // index. For folder A, a system folder S, a document in A and one in S: A gets seed 0,
            // the first document seed 1 with parent 0, the second seed 2 with S's role and no
            // parent index.
            if (up.system_role)
                seed.system_folder = up.system_role;
            else
                seed.parent = up.seed;
        }
        seed.node_kind = kind;
        seed.title = title;
        seed.status = status;
        seed.content_json = std::move(content_json);
        seed.content_text = std::move(content_text);
        seed.synopsis = std::move(synopsis);
        // Taken before push_back, so it is the index the node is about to get. A parent's index is
        // therefore lower than its children's.
        at.seed = out.nodes.size();
        out.nodes.push_back(std::move(seed));
        placed.emplace(id, at);
    }

    // Has to wait for the whole tree, when used_entries is complete. A leftover entry, such as a
    // document that no node names, refuses the archive.
    for (const auto& [name, _] : entries)
        if (!used_entries.count(name)) refuse("the entry " + name + " is not part of the layout");

    // Uses `placed` and `out.nodes`, so it may run only after the tree walk. An absent or null
    // list means no cards. Cards are numbered from 1 in messages, as in "character card 1".
    auto read_cards = [&](const char* collection, const char* kind) {
        auto list = record.find(collection);
        if (list == record.end() || list->is_null()) return;
        if (!list->is_array()) refuse(std::string(collection) + " must be a list");
        if (list->size() > kMaxCards) refuse(std::string("too many ") + collection);
        std::size_t n = 0;
        for (const auto& c : *list) {
            const std::string where = std::string(kind) + " card " + std::to_string(++n);
            if (!c.is_object()) refuse(where + " is not an object");
            store::SeedCard seed;
            seed.kind = kind;
            seed.card.name = checked_title(c, "name", where);
            json aliases = json::array();
            if (auto a = c.find("aliases"); a != c.end() && !a->is_null()) {
                if (!a->is_array()) refuse(where + ": aliases must be a list");
                for (const auto& alias : *a)
                    if (!alias.is_string()) refuse(where + ": aliases must be texts");
                aliases = *a;
            }
            seed.card.aliases_json = aliases.dump();
            seed.card.summary = text_field(c, "summary", where, false);
            seed.card.status = checked_choice(c, "status", where, kCardStatuses, "to_verify");
            // Compared as a string_view because comparing the two char pointers would compare
            // addresses, not text.
            if (std::string_view(kind) == "character") {
                seed.card.characteristics = text_field(c, "characteristics", where, false);
                seed.card.role = checked_choice(c, "role", where, kRoles, "unknown");
                seed.card.pov = checked_choice(c, "pov", where, kPovs, "unknown");
            }
            if (auto p = c.find("profileDocumentId"); p != c.end() && !p->is_null()) {
                if (!p->is_string()) refuse(where + ": profileDocumentId must be an id or null");
                auto it = placed.find(p->get<std::string>());
                // The seed must be known to exist before it is used as an index into out.nodes, so
                // the order of these conditions matters.
                if (it == placed.end() || !it->second.seed || out.nodes[*it->second.seed].node_kind != "document")
                    refuse(where + ": its profile document is not a document of the tree");
                seed.profile = it->second.seed;
            }
            out.cards.push_back(std::move(seed));
        }
    };
    read_cards("characters", "character");
    read_cards("locations", "location");
    return out;
}

} // namespace penwold::transfer
