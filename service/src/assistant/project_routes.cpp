/*
 * Serves three project routes: a research query sent to an outside provider, the acceptance of a
 * suggestion, and the usage report. Each handler loads the project for the calling user before it
 * acts, and malformed fields are thrown through bad_field. Suggestions and usage are answered
 * directly with JSON. Research instead passes copies of its inputs to a coroutine, which waits for
 * the provider and then writes a single JSON reply to the stream.
 */
#include "assistant/project_routes.hpp"

#include "api/workspace_routes.hpp"
#include "assistant/route_helpers.hpp"
#include "assistant/tools.hpp"
#include "base/strings.hpp"
#include "http/json_reply.hpp"
#include "http/stream.hpp"
#include "manuscript/plain_document.hpp"

#include <algorithm>
#include <array>

namespace penwold::assistant {

namespace {

using base::ErrorKind;
using nlohmann::json;

// The limits are compared with std::string::size(), so text outside ASCII reaches them sooner: 500
// bytes hold 250 two-byte letters.
constexpr std::size_t kMaxTitle = 500;        // bytes
constexpr std::size_t kMaxText = 64 * 1024;   // bytes of a description, rule or evidence
constexpr std::size_t kMaxMarkdown = 1 << 20; // bytes of a proposed document
constexpr std::size_t kMaxQuery = 500;
constexpr int kResults = 6;

// The error text in accept_suggestion spells out the same values, and so does the one for the
// charter categories; change them together.
const std::array<const char*, 6> kChecklistCategories = {"structure", "source",   "continuity",
                                                         "style",     "decision", "risk"};
const std::array<const char*, 5> kCharterCategories = {"narrative_mode", "tone", "style", "reader", "watchlist"};

// Compares the text, not the pointers, and exactly: "Style" does not match "style".
template <std::size_t N>
bool one_of(const std::array<const char*, N>& values, const std::string& value) {
    return std::any_of(values.begin(), values.end(), [&](const char* v) { return value == v; });
}

// Missing and blank values fail alike. The size is checked before trimming, so a title of 498
// letters and three trailing spaces counts as 501 bytes and is refused.
std::string required_text(const json& body, const char* name, std::size_t max) {
    auto value = optional_text(body, name);
    if (!value || base::trim(*value).empty()) throw bad_field(name, "is required");
    if (value->size() > max) throw bad_field(name, "is too long");
    return base::trim(*value);
}

// An absent field becomes an empty string. The text is returned untrimmed, which keeps the leading
// spaces and line breaks of a proposed document.
std::string text_or_empty(const json& body, const char* name, std::size_t max) {
    auto value = optional_text(body, name).value_or("");
    if (value.size() > max) throw bad_field(name, "is too long");
    return value;
}

// Returns a reference into body, so body must outlive its use.
const json& object_at(const json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end() || !it->is_object()) throw bad_field(name, "must be an object");
    return *it;
}

// A document id of the request that must name a document of the project.
std::optional<std::string> project_document(const store::ProjectRecord& project, const json& body, const char* name,
                                            bool folder = false) {
    // An absent id is no error and gives nullopt. One that is given must match a node of the
    // project, and with `folder` set a node of kind folder, so a plain document cannot become a
    // parent.
    auto id = optional_id(body, name);
    if (!id) return std::nullopt;
    for (const auto& d : project.documents)
        if (d.id == *id && (!folder || d.node_kind == "folder")) return id;
    throw bad_field(name, folder ? "must be a folder of this project" : "must be a document of this project");
}

// Handles each kind in its own branch, which checks all its fields before the first write, so a
// bad field leaves nothing stored. A missing or unknown kind reaches the error at the end.
json accept_suggestion(Services& s, const std::string& owner, const std::string& project_id, const json& body) {
    const std::string kind = optional_text(body, "kind").value_or("");
    const auto project = load_project(s, owner, project_id, false);
    if (kind == "checklist") {
        NewChecklistItem item;
        item.document_id = project_document(project, body, "documentId");
        item.title = required_text(body, "title", kMaxTitle);
        item.description = text_or_empty(body, "description", kMaxText);
        item.category = optional_text(body, "category").value_or("structure");
        if (!one_of(kChecklistCategories, item.category))
            throw bad_field("category", "must be structure, source, continuity, style, decision or risk");
        // Just one of the two stores receives the item. The JSON returned by the records store is
        // dropped, so the reply is the same either way.
        if (s.add_checklist_item)
            s.add_checklist_item(owner, project_id, item);
        else
            s.records->add_checklist_item(owner, project_id, item);
        return {{"ok", true}};
    }
    if (kind == "source") {
        const auto document = project_document(project, body, "documentId");
        const json& request = object_at(body, "request");
        const json& result = object_at(body, "result");
        const std::string url = optional_text(result, "url").value_or("");
        if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
            throw bad_field("result.url", "must be a web address");
        s.cards->create(owner, project_id, bible::CardType::source, source_fields(request, result, document));
        return {{"ok", true}};
    }
    if (kind == "document") {
        const std::string node_kind = optional_text(body, "nodeKind").value_or("document");
        if (node_kind != "document" && node_kind != "folder") throw bad_field("nodeKind", "must be document or folder");
        const auto parent = project_document(project, body, "parentId", true);
        const std::string title = required_text(body, "title", kMaxTitle);
        const std::string markdown = text_or_empty(body, "markdown", kMaxMarkdown);
        // The node has to exist first, because the content is saved under its id.
        auto created = s.workspace->create_node(owner, project_id, store::NewNode{parent, node_kind, title});
        // Markdown sent for a folder is ignored, though its length is still checked, and blank
        // markdown skips the save.
        if (node_kind == "document" && !base::trim(markdown).empty()) {
            const auto doc = manuscript::document_from_plain_text(markdown);
            // The tree and the plain text come from the same conversion, which keeps the two
            // stored forms in agreement.
            s.workspace->save_content(owner, created.id, store::ContentSave{doc.tree.dump(), doc.text, {}, {}});
            // `created` still describes the node as it was before the save. Loading the project
            // again picks up its current record; if the node is not found there, the earlier one
            // is sent.
            auto reloaded = s.workspace->projects(owner, project_id, false);
            if (!reloaded.empty())
                for (const auto& d : reloaded.front().documents)
                    if (d.id == created.id) created = d;
        }
        return {{"ok", true}, {"created", api::node_json(created, false)}};
    }
    if (kind == "charter") {
        bible::ProposedRule rule;
        rule.title = required_text(body, "title", kMaxTitle);
        rule.content = required_text(body, "content", kMaxText);
        rule.evidence = text_or_empty(body, "evidence", kMaxText);
        rule.category = optional_text(body, "category").value_or("watchlist");
        if (!one_of(kCharterCategories, rule.category))
            throw bad_field("category", "must be narrative_mode, tone, style, reader or watchlist");
        s.cards->propose_rule(owner, project_id, rule);
        return {{"ok", true}};
    }
    throw bad_field("kind", "must be checklist, source, document or charter");
}

// Parameters by value: they live in the coroutine's frame.
boost::asio::awaitable<void> answer_research(std::shared_ptr<Services> services, std::string provider,
                                             std::string base_url, std::string key, std::string query,
                                             http::StreamWriter& out) {
    // A shared pointer to a pointer, because the close handler is registered before any call
    // exists. `started` fills the slot later and the handler then sees that call. The slot is null
    // before the start and after the end, so closing at those times cancels nothing.
    auto current = std::make_shared<std::shared_ptr<UpstreamCall>>();
    out.on_close([current] {
        if (*current) (*current)->cancel();
    });
    // Arguments as named values: temporaries in a co_await expression are
    // not safe with GCC 12.
    std::function<void(std::shared_ptr<UpstreamCall>)> started = [current](std::shared_ptr<UpstreamCall> call) {
        *current = std::move(call);
    };
    auto outcome = co_await run_research(*services->upstream, provider, base_url, key, query, kResults, started);
    *current = nullptr;
    json reply;
    // A provider's failure travels in the body with ok false, since the route has already chosen
    // status 200 for the response head.
    if (outcome.error) {
        reply = {{"ok", false}, {"error", {{"message", *outcome.error}}}};
    } else {
        json results = json::array();
        for (const auto& r : outcome.results) results.push_back(to_json(r));
        reply = {{"ok", true}, {"results", results}};
    }
    std::string data = reply.dump();
    co_await out.write(std::move(data));
}

} // namespace

// Every handler captures its own shared_ptr copy, so the services live at least as long as the
// registered routes.
void add_project_routes(api::ApiRouter& router, std::shared_ptr<Services> services) {
    router.add(http::Verb::post, "/api/v1/projects/{projectId}/research",
               [services](api::ApiContext& ctx, const http::PathParams& p) {
                   const std::string project_id = p.get("projectId");
                   const json body = object_body(ctx);
                   const json& config = object_at(body, "config");
                   const json& request = object_at(body, "request");
                   // `query` wins, and `question` is used when it is missing or blank. Both are
                   // trimmed first, so unlike in required_text the limit applies to the trimmed
                   // text.
                   std::string query = base::trim(optional_text(request, "query").value_or(""));
                   if (query.empty()) query = base::trim(optional_text(request, "question").value_or(""));
                   if (query.empty()) throw bad_field("request.query", "is required");
                   if (query.size() > kMaxQuery) throw bad_field("request.query", "is too long");
                   const std::string provider = optional_text(config, "provider").value_or("none");
                   const std::string key = base::trim(optional_text(config, "apiKey").value_or(""));
                   load_project(*services, ctx.user_id, project_id, false);

                   // Refusals use status 200 with the same body shape that answer_research writes
                   // for a provider's error, so a client can handle both in one way. Malformed
                   // fields throw instead.
                   const auto refused = [](const std::string& message) {
                       return http::json_reply(http::Status::ok, {{"ok", false}, {"error", {{"message", message}}}});
                   };
                   // Judged before the key, so a refused provider is reported even when the key is
                   // missing too.
                   if (auto refusal = research_refusal(provider)) return refused(*refusal);
                   if (key.empty())
                       return refused("Configure a research provider and its API key in AI Settings before "
                                      "searching.");
                   // The answer waits on the provider without holding a worker.
                   http::Response head{http::Status::ok, 11};
                   head.set(http::beast_http::field::content_type, "application/json");
                   head.set(http::beast_http::field::cache_control, "no-store");
                   // Taken from the service's settings: the request chooses the provider, but not
                   // the address its query and key are sent to.
                   const std::string base_url = services->settings.research_base_url(provider);
                   // The lambda holds copies because body, config and request end with the
                   // handler. The coroutine's by-value parameters copy them once more, so it does
                   // not depend on the lambda either.
                   return http::stream_reply(*ctx.peer, std::move(head),
                                             [services, provider, base_url, key, query](http::StreamWriter& out) {
                                                 return answer_research(services, provider, base_url, key, query, out);
                                             });
               });

    router.add(http::Verb::post, "/api/v1/projects/{projectId}/suggestions",
               [services](api::ApiContext& ctx, const http::PathParams& p) {
                   const json body = object_body(ctx);
                   return http::json_reply(http::Status::ok,
                                           accept_suggestion(*services, ctx.user_id, p.get("projectId"), body));
               });

    router.add(http::Verb::get, "/api/v1/projects/{projectId}/usage",
               [services](api::ApiContext& ctx, const http::PathParams& p) {
                   const std::string project_id = p.get("projectId");
                   // The result is unused; the call is made so that a project the user cannot load
                   // fails before its usage is read.
                   load_project(*services, ctx.user_id, project_id, false);
                   // Passing the ids from providers() makes unused providers appear in the report
                   // with zeros.
                   std::vector<std::string> ids;
                   for (const auto& provider : providers()) ids.push_back(provider.id);
                   return http::json_reply(http::Status::ok, services->records->usage(ctx.user_id, project_id, ids));
               });
}

} // namespace penwold::assistant
