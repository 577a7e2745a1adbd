/*
 * Serves the assistant's HTTP routes: the streamed chat turn, and reading, searching, renaming,
 * deleting and branching saved conversations. For a turn, plan_turn checks the body, picks the
 * model, loads the project and has add_context write the system prompt; the finished TurnPlan then
 * goes to run_turn, which writes the event stream. The order matters, because a refusal has to be
 * thrown before the stream's reply begins. The other handlers check their input, call the
 * conversation store under the signed-in user's id and shape its answer as JSON.
 */
#include "assistant/routes.hpp"

#include "assistant/ask.hpp"
#include "assistant/project_routes.hpp"
#include "assistant/route_helpers.hpp"
#include "assistant/turn.hpp"
#include "base/error.hpp"
#include "base/strings.hpp"
#include "http/error_reply.hpp"
#include "http/form.hpp"
#include "http/json_reply.hpp"
#include "http/stream.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace penwold::assistant {

using base::ErrorKind;
using nlohmann::json;

namespace {
constexpr std::size_t kMaxTitleLength = 200; // bytes
// Bounds the selected passage, which add_context puts into the prompt uncut.
constexpr std::size_t kMaxSelectedBytes = 64 * 1024;
// Indexed by the level from plan_turn: 0 for low, 1 for the default, 2 for high. A new level needs
// its own entry here, as the index is not checked.
constexpr std::size_t kMaxDocumentContext[] = {6000, 16000, 48000}; // by context level
constexpr const char* kDefaultTitle = "Penwold chat";
} // namespace

// What the turn may draw on, by context level.
void add_context(TurnPlan& plan, const store::ProjectRecord& project, const std::optional<std::string>& selected,
                 int level, const std::string& language) {
    // The prompt is built in a fixed order: instructions, brief, open document, selection, then
    // cards and the document list. Each size limit applies to its own section, so a long document
    // does not push out the selection.
    std::string system =
            "You are Penwold, a writing assistant inside the writer's own project. Answer about the writer's text, "
            "plainly and briefly. Use the tools to read the project when the question needs more than what is below. "
            "Never invent what the text says.\n";
    // "auto" and an empty language add no line, which leaves the choice of language to the model.
    if (language != "auto" && !language.empty()) system += "Answer in the language with the code " + language + ".\n";
    system += "\nProject: " + project.name + " (" + project.kind + ")\n";
    for (const auto& d : project.documents) {
        // The text is there only because load_turn_project fetched it; a brief without text is
        // left out of both the prompt and used_context.
        if (!d.parent_id && d.title == store::kBriefTitle && !d.content_text.empty()) {
            system += "\n## Project Brief\n" + cut(d.content_text, 4000) + "\n";
            plan.used_context.push_back("Project Brief");
        }
    }
    // The open document goes in at every level; the level only sets how much of it, from 6000
    // bytes at low to 48000 at high.
    if (plan.scope.open_document_id) {
        for (const auto& d : project.documents) {
            if (d.id != *plan.scope.open_document_id) continue;
            system += "\n## The open document: \"" + d.title + "\" (id " + d.id + ")\n" +
                      cut(d.content_text, kMaxDocumentContext[level]) + "\n";
            plan.used_context.push_back("active document");
        }
    }
    if (selected && !selected->empty()) {
        system += "\n## The passage the writer selected\n" + *selected + "\n";
        plan.used_context.push_back("selected text");
    }
    if (level >= 1) {
        // Characters come before locations, so when the list passes 8000 bytes the locations are
        // the first to be lost. A card without a summary gives just "- Name".
        std::string cards;
        for (const auto& c : project.characters)
            cards += "- " + c.name + (c.summary.empty() ? "" : ": " + c.summary) + "\n";
        for (const auto& c : project.locations)
            cards += "- " + c.name + (c.summary.empty() ? "" : ": " + c.summary) + "\n";
        if (!cards.empty()) {
            system += "\n## Project cards\n" + cut(cards, 8000);
            plan.used_context.push_back("project cards");
        }
        // Lists titles and ids without text, so the model can name a document whose content was
        // not loaded. Nodes of another kind are left out.
        std::string map;
        for (const auto& d : project.documents)
            if (d.node_kind == "document") map += "- " + d.title + " (id " + d.id + ")\n";
        system += "\n## Documents\n" + cut(map, 8000);
    }
    plan.system = system;
}

namespace {

// The conversation: ChatMessages with an id, a role and parts.
json checked_messages(const json& body) {
    // Checks only the shape that later code relies on: id, role, and a type on each part. What a
    // part holds beyond its type is not looked at, and the list is returned just as it was sent.
    // The role test also keeps a client from sending a message with the role system.
    auto it = body.find("messages");
    if (it == body.end() || !it->is_array() || it->empty())
        throw bad_field("messages", "must be a non-empty list of messages");
    for (const auto& m : *it) {
        if (!m.is_object()) throw bad_field("messages", "each message must be an object");
        auto id = m.find("id");
        if (id == m.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
            throw bad_field("messages", "each message needs an id");
        auto role = m.find("role");
        if (role == m.end() || !role->is_string() || (*role != "user" && *role != "assistant"))
            throw bad_field("messages", "each message's role must be user or assistant");
        auto parts = m.find("parts");
        if (parts == m.end() || !parts->is_array()) throw bad_field("messages", "each message needs a list of parts");
        for (const auto& p : *parts)
            if (!p.is_object() || !p.contains("type") || !p["type"].is_string())
                throw bad_field("messages", "each part needs a type");
    }
    return *it;
}

std::shared_ptr<TurnPlan> plan_turn(Services& s, const api::ApiContext& ctx) {
    // Tested on the raw bytes, so an oversized conversation is refused before the cost of parsing
    // it.
    if (ctx.request.body().size() > s.settings.max_turn_bytes)
        throw base::Error(ErrorKind::too_large, "the conversation is too large to send in one turn");
    const json body = object_body(ctx);
    auto plan = std::make_shared<TurnPlan>();
    plan->messages = checked_messages(body);
    auto project_id = optional_id(body, "projectId");
    // optional_id lets an absent id through, so a required one needs this second test.
    if (!project_id) throw bad_field("projectId", "must be an identifier");
    // The user comes from the request's context and not from the body, so a client cannot name
    // another owner.
    plan->scope = {ctx.user_id, *project_id, optional_id(body, "documentId")};
    plan->thread_id = optional_id(body, "threadId");
    plan->new_thread = flag(body, "newThread");
    auto selected = optional_text(body, "selectedText");
    if (selected && selected->size() > kMaxSelectedBytes) throw bad_field("selectedText", "is too long");
    plan->selected_text = selected;
    // An absent or null scan leaves plan->scan as it is, and the step limit below tests that. The
    // prompt must be text but may be empty.
    if (auto scan = body.find("scan"); scan != body.end() && !scan->is_null()) {
        if (!scan->is_object() || !scan->contains("documentId") || !(*scan)["documentId"].is_string() ||
            (*scan)["documentId"].get_ref<const std::string&>().empty())
            throw bad_field("scan.documentId", "must be an identifier");
        if (!scan->contains("prompt") || !(*scan)["prompt"].is_string()) throw bad_field("scan.prompt", "must be text");
        plan->scan = *scan;
        // With no open document named, the scanned one takes its place. Its text is then loaded,
        // and its presence in the project checked, by the steps below.
        if (!plan->scope.open_document_id) plan->scope.open_document_id = (*scan)["documentId"].get<std::string>();
    }
    const bool use_advanced = flag(body, "useAdvancedGift");
    const bool bounded = flag(body, "boundedTurn");
    // The results of these two calls are dropped; they remain as type checks, so a value that is
    // not a boolean is still refused.
    flag(body, "usePenwoldRouter");
    flag(body, "retryVariation");

    // Anything but "low" or "high" counts as the middle level, including a missing or non-text
    // value; this field never causes an error.
    int level = 1;
    if (body.contains("contextLevel") && body["contextLevel"].is_string()) {
        const std::string l = body["contextLevel"];
        level = l == "low" ? 0 : l == "high" ? 2 : 1;
    }
    std::string language = "auto";
    if (auto l = optional_text(body, "language")) language = *l;

    // value() gives null for a missing config, so choose_model handles missing and null alike.
    const ModelChoice choice = choose_model(s, body.value("config", json(nullptr)));
    plan->provider = choice.provider;
    plan->model = choice.model;
    plan->reasoning_effort = choice.reasoning_effort;
    plan->model_role = choice.model_role;
    plan->api_key = choice.api_key;
    // Absent fields leave the plan's own defaults in place. The provider id is stored as sent, and
    // only the key is trimmed.
    const json research = body.value("researchConfig", json(nullptr));
    if (!research.is_null()) {
        if (!research.is_object()) throw bad_field("researchConfig", "must be an object or null");
        if (auto p = optional_text(research, "provider")) plan->research_provider = *p;
        if (auto k = optional_text(research, "apiKey")) plan->research_key = base::trim(*k);
    }
    // Overrides the whole choice made above: provider, model, effort, role and key change
    // together, so that no key is paired with another provider's model. choose_model has already
    // run, so its errors come before these.
    if (use_advanced) {
        const auto& advanced = s.settings.advanced;
        const ProviderInfo* provider = advanced.configured() ? find_provider(advanced.provider) : nullptr;
        if (!provider) throw bad_field("useAdvancedGift", "the advanced model is not available");
        // spend_advanced may be unset, and then no allowance is asked for. A false answer ends the
        // request; it does not fall back to the writer's model.
        if (s.spend_advanced && !s.spend_advanced(ctx.user_id))
            throw base::Error(ErrorKind::too_many, "the advanced model is paused for today");
        plan->provider = provider;
        plan->model = advanced.model.empty() ? provider->default_model : advanced.model;
        plan->reasoning_effort = "default";
        plan->model_role = "advanced";
        plan->api_key = advanced.api_key;
    }
    // A bounded turn takes the smaller of the two limits, so it can never get more steps than a
    // normal one: with 8 and 3 it gets 3, with 2 and 3 it gets 2. max keeps at least one step when
    // a setting is zero or negative.
    plan->step_limit = std::max(1, bounded ? std::min(s.settings.step_limit, s.settings.bounded_step_limit)
                                           : s.settings.step_limit);

    // Has to follow the scan check, which may have set the open document whose text is loaded
    // here.
    const auto project = load_turn_project(s, ctx.user_id, *project_id, plan->scope.open_document_id);
    if (plan->scope.open_document_id) {
        // load_turn_project does not complain about an id it cannot find, so the open document is
        // looked for here, before the prompt is built.
        bool found = false;
        for (const auto& d : project.documents) found = found || d.id == *plan->scope.open_document_id;
        if (!found) throw base::Error(ErrorKind::not_found, "document not found");
    }
    plan->language = language;
    // A scan's reply reports in words; the reading is done before it.
    if (!plan->scan.is_null()) plan->step_limit = 1;
    // Needs the loaded project and the final open document; it fills plan->system and
    // plan->used_context.
    add_context(*plan, project, selected, level, language);

    if (plan->thread_id) {
        // The thread must belong to both this user and this project; an id from another project
        // ends as not_found.
        if (!s.conversations->holds(ctx.user_id, *project_id, *plan->thread_id))
            throw base::Error(ErrorKind::not_found, "conversation not found");
    } else {
        // Takes the first user message that still has text after trimming; a blank one leaves the
        // title empty, so the search goes on. The cut at 80 is in bytes, so accented text gives
        // fewer characters, and with no text at all the default title is used.
        std::string title;
        for (const auto& m : plan->messages)
            if (m.value("role", "") == "user" && title.empty()) title = base::trim(message_text(m));
        // Made by the turn while the provider's first reply is on its way.
        plan->new_title = title.empty() ? kDefaultTitle : cut(title, 80);
    }
    return plan;
}

json thread_json(const ThreadSummary& t) {
    return {{"id", t.id}, {"title", t.title}, {"updatedAt", t.updated_at}, {"messageCount", t.message_count}};
}

} // namespace

// Each handler keeps its own copy of the shared pointer, so the services live as long as the
// routes do.
void add_assistant_routes(api::ApiRouter& router, std::shared_ptr<Services> services) {
    add_ask_route(router, services);
    add_project_routes(router, services);
    router.add(http::Verb::post, "/api/v1/penwold/basic-chat",
               [services](api::ApiContext& ctx, const http::PathParams&) {
                   // Runs before the reply's head is made, so a bad request throws while an
                   // ordinary error reply is still possible; once the stream has begun, its 200
                   // status is fixed.
                   auto plan = plan_turn(*services, ctx);
                   http::Response head{http::Status::ok, 11};
                   head.set(http::beast_http::field::content_type, "text/event-stream; charset=utf-8");
                   head.set(http::beast_http::field::cache_control, "no-store");
                   // Asks an nginx proxy in front not to buffer the reply, so that events reach
                   // the writer as they are written.
                   head.set("x-accel-buffering", "no");
                   // The plan is captured by shared pointer because the stream callback must not
                   // depend on this handler's local variables.
                   return http::stream_reply(*ctx.peer, std::move(head), [services, plan](http::StreamWriter& out) {
                       return run_turn(services, plan, out);
                   });
               });

    router.add(
            http::Verb::get, "/api/v1/penwold/chat-thread", [services](api::ApiContext& ctx, const http::PathParams&) {
                const std::string project = required_query(ctx, "projectId");
                // Called only for its not_found error; the record itself is dropped. The two GET
                // routes below do the same.
                load_project(*services, ctx.user_id, project, false);
                const auto thread_id = optional_query(ctx, "threadId");
                auto thread = services->conversations->load(ctx.user_id, project, thread_id);
                // A missing thread is an error only when the client named one. Without a threadId
                // the reply is an empty conversation with a null id, so a project that has no chat
                // yet still opens normally.
                if (!thread) {
                    if (thread_id) throw base::Error(ErrorKind::not_found, "conversation not found");
                    return http::json_reply(
                            http::Status::ok,
                            {{"threadId", nullptr}, {"title", kDefaultTitle}, {"messages", json::array()}});
                }
                json messages = json::array();
                // Messages are kept as JSON text; parsing them makes them nested objects in the
                // reply instead of quoted strings.
                for (const auto& m : thread->messages) messages.push_back(json::parse(m.json, nullptr, false));
                return http::json_reply(http::Status::ok,
                                        {{"threadId", thread->id}, {"title", thread->title}, {"messages", messages}});
            });

    router.add(http::Verb::get, "/api/v1/penwold/chat-threads",
               [services](api::ApiContext& ctx, const http::PathParams&) {
                   const std::string project = required_query(ctx, "projectId");
                   load_project(*services, ctx.user_id, project, false);
                   json threads = json::array();
                   for (const auto& t : services->conversations->threads(ctx.user_id, project))
                       threads.push_back(thread_json(t));
                   return http::json_reply(http::Status::ok, {{"threads", threads}});
               });

    router.add(http::Verb::get, "/api/v1/penwold/chat-search",
               [services](api::ApiContext& ctx, const http::PathParams&) {
                   const std::string project = required_query(ctx, "projectId");
                   load_project(*services, ctx.user_id, project, false);
                   // A missing q is searched as an empty string, not refused; the limit below
                   // counts bytes.
                   const std::string q = optional_query(ctx, "q").value_or("");
                   if (q.size() > 500) throw bad_field("q", "is too long");
                   json results = json::array();
                   for (const auto& hit : services->conversations->search(ctx.user_id, project, q))
                       results.push_back({{"threadId", hit.thread_id},
                                          {"title", hit.title},
                                          {"snippet", hit.snippet},
                                          {"updatedAt", hit.updated_at},
                                          {"matchCount", hit.match_count},
                                          {"matchMessageId", hit.match_message_id}});
                   return http::json_reply(http::Status::ok, {{"results", results}});
               });

    router.add(http::Verb::patch, "/api/v1/ai/threads/{threadId}",
               [services](api::ApiContext& ctx, const http::PathParams& p) {
                   const json body = object_body(ctx);
                   auto title = optional_text(body, "title");
                   // Missing, null and blank titles all end in the same error, so a rename cannot
                   // leave a conversation without a title.
                   if (!title || base::trim(*title).empty()) throw bad_field("title", "must be text");
                   // The length is taken before trimming, so 200 letters followed by one space
                   // count as 201 bytes and are refused.
                   if (title->size() > kMaxTitleLength) throw bad_field("title", "is too long");
                   services->conversations->rename(ctx.user_id, p.get("threadId"), base::trim(*title));
                   return http::json_reply(http::Status::ok, {{"ok", true}});
               });

    router.add(http::Verb::delete_, "/api/v1/ai/threads/{threadId}",
               [services](api::ApiContext& ctx, const http::PathParams& p) {
                   // The route names no project; the user's id passed along is what ties the
                   // thread to its owner.
                   services->conversations->remove(ctx.user_id, p.get("threadId"));
                   return http::json_reply(http::Status::ok, {{"ok", true}});
               });

    router.add(http::Verb::post, "/api/v1/ai/threads/branch",
               [services](api::ApiContext& ctx, const http::PathParams&) {
                   const json body = object_body(ctx);
                   auto thread = optional_id(body, "threadId");
                   auto upto = optional_id(body, "uptoMessageId");
                   if (!thread) throw bad_field("threadId", "must be an identifier");
                   if (!upto) throw bad_field("uptoMessageId", "must be an identifier");
                   auto created = services->conversations->branch(ctx.user_id, *thread, *upto);
                   // An empty result from the store covers every reason for which no branch was
                   // made, and the client sees them all as one not_found.
                   if (!created) throw base::Error(ErrorKind::not_found, "nothing to branch");
                   return http::json_reply(http::Status::ok, {{"threadId", *created}});
               });

    // Reports whether the operator's guide model is set up, the one choose_model uses when the
    // writer has no key. It reads only settings and calls no provider.
    router.add(http::Verb::get, "/api/v1/ai/preview-status", [services](api::ApiContext&, const http::PathParams&) {
        return http::json_reply(http::Status::ok,
                                {{"available", services->settings.guide.configured()}, {"pausedToday", false}});
    });
}

} // namespace penwold::assistant
