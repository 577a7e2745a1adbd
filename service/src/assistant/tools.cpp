/*
 * Holds the table of tools offered to the model and the code that runs those which read the
 * writer's project. A call's name is looked up with find_tool, needs_approval says whether the
 * writer must allow it, and run_tool then reads through the workspace store and returns JSON for
 * the model. Bad input and missing records leave as base::Error, which the caller turns into the
 * tool's error. save_source goes through the card store instead, with source_fields mapping a
 * request and a result to the fields of one source card.
 */
#include "assistant/tools.hpp"

#include "base/error.hpp"

#include <algorithm>
#include <cctype>

namespace penwold::assistant {

using nlohmann::json;

namespace {

constexpr std::size_t kMaxDocumentChars = 40000; // bytes of a document's text handed to the model
constexpr std::size_t kMaxSearchHits = 10;

// Builds the JSON Schema of a tool's arguments. A tool without arguments passes json::object() and
// json::array() explicitly, because empty braces would become null in this library.
json object_schema(json properties, json required) {
    return {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

// Works byte by byte, so the result has the same length as the input. search_project depends on
// this when it uses an offset found in the lowered text on the original. The unsigned char
// parameter matters because std::tolower is undefined for negative values.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Cuts at a UTF-8 character boundary.
std::string cut(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[end] is the first byte left out. While it is a continuation byte the cut would split a
    // character, so the end moves back: "aé" is three bytes, and a limit of 2 lands inside the é
    // and gives "a".
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Missing, non-string and empty values are refused alike, since the arguments come from the model
// and need not follow the schema. A string of blanks passes.
std::string text_field(const json& input, const char* name) {
    auto it = input.find(name);
    if (it == input.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        throw base::Error(base::ErrorKind::bad_input, std::string(name) + " is required");
    return it->get<std::string>();
}

// The store answers with a list, and an empty one becomes not_found. with_content asks for the
// documents' text as well, so callers that need just titles and ids pass false.
store::ProjectRecord project_of(store::WorkspaceStore& store, const ToolScope& scope, bool with_content) {
    auto projects = store.projects(scope.owner_id, scope.project_id, with_content);
    if (projects.empty()) throw base::Error(base::ErrorKind::not_found, "the project is not available");
    return std::move(projects.front());
}

} // namespace

// Built on the first call and kept for the life of the program, so the pointers from find_tool
// stay valid. The names are repeated as plain strings in needs_approval, run_tool and the turn's
// code, so a renamed tool must be changed there too. Proposal tools have no code that runs them:
// the writer's answer is their result.
const std::vector<ToolInfo>& tool_table() {
    static const std::vector<ToolInfo> table = {
            {"list_documents", ToolKind::read, "List the documents and folders of the writer's project.",
             object_schema(json::object(), json::array())},
            {"read_document", ToolKind::read, "Read the full text of one document of the project by its id.",
             object_schema({{"documentId", {{"type", "string"}}}, {"title", {{"type", "string"}}}}, {"documentId"})},
            {"search_project", ToolKind::read, "Search the text of every document of the project for words.",
             object_schema({{"query", {{"type", "string"}}}}, {"query"})},
            {"get_project_memory", ToolKind::read,
             "Read the project's memory: the brief and the character and location cards.",
             object_schema({{"kind", {{"type", "string"}, {"enum", {"brief", "characters", "locations", "all"}}}}},
                           json::array())},
            {"search_sources", ToolKind::read,
             "Search the web for outside sources through the writer's research provider (asks the writer first).",
             object_schema({{"query", {{"type", "string"}}}}, {"query"})},
            {"save_source", ToolKind::read, "Save one found source into the project's Sources.",
             object_schema({{"title", {{"type", "string"}}},
                            {"url", {{"type", "string"}}},
                            {"snippet", {{"type", "string"}}},
                            {"reason", {{"type", "string"}}},
                            {"sourceType",
                             {{"type", "string"}, {"enum", {"web", "book", "article", "archive", "note", "other"}}}}},
                           {"title", "url"})},
            {"suggest_checklist_item", ToolKind::proposal, "Propose an item for the writer's revision checklist.",
             object_schema({{"title", {{"type", "string"}}},
                            {"description", {{"type", "string"}}},
                            {"category", {{"type", "string"}}}},
                           {"title"})},
            {"suggest_research", ToolKind::proposal, "Propose checking a fact against outside sources.",
             object_schema({{"question", {{"type", "string"}}},
                            {"query", {{"type", "string"}}},
                            {"reason", {{"type", "string"}}},
                            {"sourceType", {{"type", "string"}}},
                            {"bibliographyTitle", {{"type", "string"}}}},
                           {"question", "query"})},
            {"suggest_document", ToolKind::proposal, "Propose a new document or folder for the project.",
             object_schema({{"kind", {{"type", "string"}, {"enum", {"document", "folder"}}}},
                            {"title", {{"type", "string"}}},
                            {"parentId", {{"type", "string"}}},
                            {"markdown", {{"type", "string"}}}},
                           {"kind", "title"})},
            {"offer_document_scan", ToolKind::proposal, "Offer the writer a scan of the open document.",
             object_schema(json::object(), json::array())},
    };
    return table;
}

// Returns null for a name not in the table. The caller must expect that, because the name comes
// from the model.
const ToolInfo* find_tool(const std::string& name) {
    for (const auto& t : tool_table())
        if (t.name == name) return &t;
    return nullptr;
}

// The kind is left out of what the model is told; the service alone decides which calls wait for
// the writer.
std::vector<ToolSpec> tool_specs() {
    std::vector<ToolSpec> out;
    for (const auto& t : tool_table()) out.push_back({t.name, t.description, t.parameters});
    return out;
}

bool needs_approval(const std::string& tool, const json& input, const ToolScope& scope) {
    if (tool == "search_sources") return true;
    if (tool != "read_document") return false;
    auto id = input.find("documentId");
    if (id == input.end() || !id->is_string()) return false; // refused when run
    // With no document open, reading any document needs approval. With "d1" open, a call for "d1"
    // runs at once and one for "d2" asks first.
    return !scope.open_document_id || *scope.open_document_id != id->get<std::string>();
}

// Dispatches on the tool's name. Web search and saving a source need other services, so the turn
// handles those names before it gets here.
json run_tool(store::WorkspaceStore& store, const ToolScope& scope, const std::string& tool, const json& input) {
    if (tool == "list_documents") {
        const auto project = project_of(store, scope, false);
        json documents = json::array();
        for (const auto& d : project.documents)
            documents.push_back({{"id", d.id},
                                 {"title", d.title},
                                 {"kind", d.node_kind},
                                 {"parentId", d.parent_id ? json(*d.parent_id) : json(nullptr)},
                                 {"status", d.status}});
        return {{"documents", documents}};
    }
    if (tool == "read_document") {
        const std::string id = text_field(input, "documentId");
        auto contents = store.contents(scope.owner_id, scope.project_id, {id});
        if (contents.empty()) throw base::Error(base::ErrorKind::not_found, "no such document in this project");
        // The project is read a second time, without text, just to find the document's title.
        const auto project = project_of(store, scope, false);
        std::string title;
        for (const auto& d : project.documents)
            if (d.id == id) title = d.title;
        const auto& text = contents.front().content_text;
        // The flag compares the full length with the limit, so the model can tell a long
        // document's beginning from a whole text: 41000 bytes give about 40000 and truncated true.
        return {{"documentId", id},
                {"title", title},
                {"text", cut(text, kMaxDocumentChars)},
                {"truncated", text.size() > kMaxDocumentChars}};
    }
    if (tool == "search_project") {
        const std::string query = lower(text_field(input, "query"));
        const auto project = project_of(store, scope, true);
        json hits = json::array();
        for (const auto& d : project.documents) {
            // A document adds at most one hit, its first match, so this also limits how many
            // documents are reported.
            if (hits.size() >= kMaxSearchHits) break;
            const std::string text = lower(d.content_text);
            auto at = text.find(query);
            if (at == std::string::npos) continue;
            // The excerpt has up to 120 bytes on both sides of the match. A 6-byte query found at
            // byte 500 starts at 380 and takes up to 246 bytes; one found at byte 50 starts at 0.
            // It is taken from the original text, so capitals survive.
            const std::size_t from = at > 120 ? at - 120 : 0;
            hits.push_back({{"documentId", d.id},
                            {"title", d.title},
                            {"excerpt", cut(d.content_text.substr(from), query.size() + 240)}});
        }
        return {{"query", input["query"]}, {"results", hits}};
    }
    if (tool == "get_project_memory") {
        const auto project = project_of(store, scope, true);
        json memory = {{"project", project.name}, {"kind", project.kind}};
        // The brief is recognised by its title at the top level of the project; a document of that
        // title inside a folder does not count. Without one, the "brief" key is absent.
        for (const auto& d : project.documents)
            if (!d.parent_id && d.title == store::kBriefTitle) memory["brief"] = cut(d.content_text, 8000);
        const auto cards = [](const std::vector<store::CardRecord>& list) {
            json out = json::array();
            for (const auto& c : list) out.push_back({{"name", c.name}, {"summary", c.summary}});
            return out;
        };
        memory["characters"] = cards(project.characters);
        memory["locations"] = cards(project.locations);
        return memory;
    }
    // Reached for unknown names, and also for proposal tools, which have nothing to run.
    throw base::Error(base::ErrorKind::bad_input, "unknown tool " + tool);
}

// request and result may be the same object, as in save_source. Fields that are missing or not
// strings are read as empty instead of failing.
bible::Fields source_fields(const json& request, const json& result, const std::optional<std::string>& document_id) {
    const auto text = [](const json& object, const char* name) -> std::string {
        if (!object.is_object()) return "";
        auto it = object.find(name);
        return it != object.end() && it->is_string() ? it->get<std::string>() : "";
    };
    static const std::vector<std::string> types = {"web", "book", "article", "archive", "note", "other"};
    std::string type = text(request, "sourceType");
    // An unknown or missing type falls back to "web", so a value the model made up is not stored.
    if (std::find(types.begin(), types.end(), type) == types.end()) type = "web";
    // The first non-empty value wins: the result's title, the suggested bibliography title, the
    // question, then the address.
    std::string title = text(result, "title");
    if (title.empty()) title = text(request, "bibliographyTitle");
    if (title.empty()) title = text(request, "question");
    if (title.empty()) title = text(result, "url");
    bible::Fields fields = {{"title", cut(title, 500)},
                            {"type", type},
                            {"url", cut(text(result, "url"), 2000)},
                            {"summary", cut(text(result, "snippet"), 4000)},
                            {"relevance", cut(text(request, "reason"), 4000)},
                            {"created_by", std::string("ai")}};
    // The year is taken when the date starts with four digits: "1998-05-01" gives "1998", while
    // "May 1998" adds no year.
    const std::string published = text(result, "publishedAt");
    if (published.size() >= 4 &&
        std::all_of(published.begin(), published.begin() + 4, [](unsigned char c) { return std::isdigit(c); }))
        fields.push_back({"year", published.substr(0, 4)});
    if (document_id) fields.push_back({"document_id", *document_id});
    return fields;
}

json save_source(bible::CardStore& cards, const ToolScope& scope, const json& input) {
    const std::string title = text_field(input, "title");
    const std::string url = text_field(input, "url");
    // rfind with position 0 is a prefix test. It is case-sensitive and refuses other schemes
    // before a card is made.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
        throw base::Error(base::ErrorKind::bad_input, "url must be a web address");
    // The input holds the request's fields (reason, sourceType) and the
    // result's (title, url, snippet) alike.
    const std::string id = cards.create(scope.owner_id, scope.project_id, bible::CardType::source,
                                        source_fields(input, input, scope.open_document_id));
    return {{"saved", true}, {"sourceId", id}, {"title", title}};
}

} // namespace penwold::assistant
