/*
 * Answers one question about a project as a stream of server-sent events. The route handler first
 * turns the request into a shared plan, so bad input is thrown before any stream starts. A
 * coroutine then reports its phases, posts the question to the chosen model and sends the growing
 * answer. Once the model has finished, the exchange is stored off the coroutine, and a result or
 * an error event followed by the done mark ends the stream. If the client closes the stream before
 * the model finishes, nothing is stored.
 */
#include "assistant/ask.hpp"

#include "assistant/route_helpers.hpp"
#include "assistant/turn.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "base/strings.hpp"
#include "http/stream.hpp"

#include <chrono>

namespace penwold::assistant {

namespace {

namespace asio = boost::asio;
using nlohmann::json;

constexpr std::size_t kMaxQuestion = 20000; // bytes
constexpr std::size_t kMaxSelected = 64 * 1024;
const std::string kDone = "data: [DONE]\n\n";
// Shortest gap between two partial events, which holds back repeated sends when the model delivers
// many small pieces.
constexpr auto kPartialEvery = std::chrono::milliseconds(60);

// Filled by `plan_ask` and only read by `run_ask`. An unset `turn.thread_id` means that a thread
// is created when the exchange is saved. `limits` holds ready sentences that go to the client
// unchanged.
struct AskPlan {
    TurnPlan turn;
    std::string question;
    std::string display_question;
    bool reads_document = false;
    bool research_configured = false;
    std::vector<std::string> limits;
};

// Makes one event frame. `dump()` without an indent escapes line breaks inside strings, so the
// payload stays on one `data:` line and the blank line ends exactly this event.
std::string event(const json& payload) {
    return "data: " + payload.dump() + "\n\n";
}

json phase(const char* name) {
    return {{"type", "phase"}, {"phase", name}};
}

// Checks the request and gathers what `run_ask` needs: the model, the scope, the system text and
// the thread. Each refusal is thrown from here, while the handler has not yet built its streaming
// reply.
std::shared_ptr<AskPlan> plan_ask(Services& s, const api::ApiContext& ctx) {
    // Measured on the raw body, before any of it is parsed.
    if (ctx.request.body().size() > s.settings.max_turn_bytes)
        throw base::Error(base::ErrorKind::too_large, "the question is too large to send");
    const json body = object_body(ctx);
    auto it = body.find("input");
    if (it == body.end() || !it->is_object()) throw bad_field("input", "must be an object");
    const json& input = *it;
    auto plan = std::make_shared<AskPlan>();
    auto project_id = optional_id(input, "projectId");
    if (!project_id) throw bad_field("input.projectId", "must be an identifier");
    auto question = optional_text(input, "question");
    if (!question || base::trim(*question).empty()) throw bad_field("input.question", "is required");
    // The limit counts bytes of the text as sent, before trimming, so surrounding blanks count
    // towards it.
    if (question->size() > kMaxQuestion) throw bad_field("input.question", "is too long");
    plan->question = base::trim(*question);
    plan->display_question = base::trim(optional_text(input, "displayQuestion").value_or(""));
    // The model gets `question`, while the stored thread shows `display_question`; a missing or
    // blank one falls back to the question itself.
    if (plan->display_question.empty()) plan->display_question = plan->question;
    auto selected = optional_text(input, "selectedText");
    if (selected && selected->size() > kMaxSelected) throw bad_field("input.selectedText", "is too long");
    int level = 1;
    // "low" gives 0 and "high" gives 2; another word is not refused but gives 1, the same as
    // leaving the field out.
    if (auto l = optional_text(input, "contextLevel")) level = *l == "low" ? 0 : *l == "high" ? 2 : 1;
    // An absent provider counts as "none". The flag starts no research here; it only decides
    // whether the limits mention unchecked facts.
    if (auto r = input.find("researchProvider"); r != input.end() && r->is_object())
        plan->research_configured =
                r->value("configured", false) == true && r->value("provider", json("none")) != json("none");

    TurnPlan& turn = plan->turn;
    const ModelChoice choice = choose_model(s, body.value("config", json(nullptr)));
    turn.provider = choice.provider;
    turn.model = choice.model;
    turn.api_key = choice.api_key;
    turn.reasoning_effort = choice.reasoning_effort;
    turn.model_role = choice.model_role;
    turn.feature = "ask_penwold";
    turn.scope = {ctx.user_id, *project_id, optional_id(input, "documentId")};

    const auto project = load_turn_project(s, ctx.user_id, *project_id, turn.scope.open_document_id);
    // An open document must be among the project's documents, so an id from elsewhere ends in
    // `not_found`. Without an open document the question is still answered, with a limit that says
    // so.
    if (turn.scope.open_document_id) {
        bool found = false;
        for (const auto& d : project.documents) found = found || d.id == *turn.scope.open_document_id;
        if (!found) throw base::Error(base::ErrorKind::not_found, "document not found");
        plan->reads_document = true;
    }
    add_context(turn, project, selected, level, "auto");
    // Appended after `add_context`, because "the text above" refers to what already stands in the
    // system text.
    turn.system += "\nAnswer the writer's question in Markdown, from the text above only. Say plainly when the "
                   "text does not tell.\n";
    if (!plan->reads_document) plan->limits.push_back("No document was open, so no chapter text was read.");
    if (!plan->research_configured)
        plan->limits.push_back("Outside facts were not checked: no research provider is configured.");

    // The reader thread: the one asked for while the project still lists
    // it, else the project's newest, else a new one.
    const auto threads = s.records->reader_threads(ctx.user_id, *project_id);
    // An asked thread that is no longer listed is passed over silently, not refused. With no
    // threads at all the id stays unset and the save step creates one.
    if (auto asked = optional_id(input, "threadId");
        asked && std::find(threads.begin(), threads.end(), *asked) != threads.end())
        turn.thread_id = *asked;
    else if (!threads.empty())
        turn.thread_id = threads.front();
    return plan;
}

// The AskError of a provider's refusal (a ChatErrorPayload's text).
json ask_error(const std::string& chat_error, const AskPlan& plan) {
    const std::string prefix = "penwold-chat-error:";
    // Parsing runs with exceptions off, so broken JSON gives a discarded value, which the next
    // check turns into an empty object. Text without the prefix ends up the same way, and the
    // defaults below then fill the reply: type "unknown" and the general message.
    json payload = chat_error.rfind(prefix, 0) == 0 ? json::parse(chat_error.substr(prefix.size()), nullptr, false)
                                                    : json::object();
    if (!payload.is_object()) payload = json::object();
    return {{"provider", plan.turn.provider->id},
            {"model", plan.turn.model},
            {"type", payload.value("code", "unknown")},
            {"message", payload.value("fallback", std::string("Penwold could not complete this request."))},
            {"detail", payload.value("detail", std::string())}};
}

std::string redact(std::string text, const std::string& key) {
    // An empty key would be found at position 0 every time, and the loop below would never end.
    if (key.empty()) return text;
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), "[key]");
    return text;
}

// Runs one exchange from the first phase to the done mark. It holds its own references to the
// services and the plan, so both outlive the handler that started it.
asio::awaitable<void> run_ask(std::shared_ptr<Services> services, std::shared_ptr<AskPlan> plan,
                              http::StreamWriter& out) {
    const auto started = std::chrono::steady_clock::now();
    const TurnPlan& turn = plan->turn;
    const ProviderInfo& provider = *turn.provider;
    // A shared cell around the call: the close handler is registered before the call exists and
    // finds it here once it is assigned. The handler owns the cell too, so it does not depend on
    // this coroutine's locals.
    auto current = std::make_shared<std::shared_ptr<UpstreamCall>>();
    out.on_close([current] {
        if (*current) (*current)->cancel();
    });
    if (plan->reads_document) {
        // The text is a named local so that it lives until the suspended write has finished.
        const std::string data = event(phase("reading-document"));
        co_await out.write(data);
    }
    {
        const std::string data = event(phase("loading-context"));
        co_await out.write(data);
    }
    {
        const std::string data = event(phase("asking-model"));
        co_await out.write(data);
    }

    ModelRequest request;
    request.base_url = services->settings.base_url(provider);
    request.api_key = turn.api_key;
    request.model = turn.model;
    request.reasoning_effort = turn.reasoning_effort;
    request.system = turn.system;
    ModelMessage asked;
    asked.role = "user";
    asked.text = plan->question;
    // Only this question is sent; earlier messages of the thread are loaded later, for saving, and
    // do not reach the model.
    request.messages = {asked};
    auto call = services->upstream->post(build_request(provider.format, request));
    *current = call;
    // Must use the same format as `build_request` above, since it decodes the reply to that
    // request.
    auto reader = make_reader(provider.format);
    std::string answer, error_body;
    std::optional<std::string> error_text;
    bool saw_finish = false;
    std::int64_t input_tokens = 0, output_tokens = 0;
    std::vector<ProviderEvent> events;
    // Set one interval back, so the first piece with text is sent at once.
    auto last_partial = std::chrono::steady_clock::now() - kPartialEvery;
    // Bytes of `answer` already sent. Each partial carries the whole answer so far, not just the
    // new part.
    std::size_t sent = 0;
    while (auto piece = co_await call->next()) {
        // A refusal's body is not an event stream, so it is collected as text for the error
        // message instead of being fed to the reader. Past 64 KiB the rest is still read but
        // dropped.
        if (call->status() != 200) {
            if (error_body.size() < 64 * 1024) error_body += *piece;
            continue;
        }
        events.clear();
        reader->feed(*piece, events);
        for (const auto& ev : events) {
            if (ev.kind == ProviderEvent::Kind::text) answer += ev.text;
            if (ev.kind == ProviderEvent::Kind::usage) {
                // A negative count leaves the earlier value in place; a later count replaces the
                // earlier one and is not added to it.
                if (ev.input_tokens >= 0) input_tokens = ev.input_tokens;
                if (ev.output_tokens >= 0) output_tokens = ev.output_tokens;
            }
            if (ev.kind == ProviderEvent::Kind::finish) saw_finish = true;
            if (ev.kind == ProviderEvent::Kind::error)
                error_text = chat_error_text(json{{"code", "provider_error"},
                                                  {"fallback", provider.display_name + " could not answer."},
                                                  {"detail", redact(ev.text, turn.api_key)}});
        }
        const auto now = std::chrono::steady_clock::now();
        // With text arriving at 0, 20 and 70 ms, the first and third pieces cause a send; the
        // second waits and goes out as part of the third's partial.
        if (answer.size() > sent && now - last_partial >= kPartialEvery) {
            {
                const std::string data = event({{"type", "partial"}, {"answer", answer}});
                co_await out.write(data);
            }
            sent = answer.size();
            last_partial = now;
        }
    }
    *current = nullptr;
    if (out.closed()) co_return; // stopped: nothing is kept
    // The order decides which reason is reported: a stopping service first, then a refused
    // request, then an error the provider sent in its stream, and last a reply that broke off. A
    // status of 0 skips the second branch and ends in the last one.
    if (out.stopping()) {
        error_text = chat_error_text(
                json{{"code", "service_stopping"},
                     {"fallback", "Penwold's service is restarting. Nothing was saved; ask again in a moment."}});
    } else if (call->status() != 200 && call->status() != 0) {
        error_text = redact(chat_error_text(provider.id, turn.model, call->status(), error_body,
                                            [call](const std::string& h) { return call->header(h); }),
                            turn.api_key);
    } else if (!error_text && (call->failure() || !saw_finish)) {
        // Searching for "imeout" matches both "Timeout" and "timeout".
        error_text = chat_error_text(
                json{{"code",
                      call->failure() && call->failure()->find("imeout") != std::string::npos ? "timeout" : "unknown"},
                     {"fallback", provider.display_name + " stopped answering before the reply was complete."},
                     {"detail", call->failure().value_or("the reply ended early")}});
    }
    if (error_text) {
        {
            const std::string data = event({{"type", "error"}, {"error", ask_error(*error_text, *plan)}});
            co_await out.write(data);
        }
        co_await out.write(kDone);
        co_return;
    }
    // Text that arrived within 60 ms of the last partial has not been sent yet.
    if (answer.size() > sent) {
        const std::string data = event({{"type", "partial"}, {"answer", answer}});
        co_await out.write(data);
    }
    {
        const std::string data = event(phase("saving-answer"));
        co_await out.write(data);
    }

    const double cost = estimated_cost(services->settings.prices, turn.model, input_tokens, output_tokens);
    const std::int64_t total = input_tokens + output_tokens;
    const json usage = {{"costTier", cost_tier(cost, total)}, {"contextLabels", turn.used_context},
                        {"estimatedCostUsd", cost},           {"totalTokens", total},
                        {"inputTokens", input_tokens},        {"outputTokens", output_tokens},
                        {"modelRole", turn.model_role}};
    const json question = {{"id", base::random_id()},
                           {"role", "user"},
                           {"parts", json::array({{{"type", "text"}, {"text", plan->display_question}}})}};
    const json reply = {
            {"id", base::random_id()},
            {"role", "assistant"},
            {"parts", json::array({{{"type", "text"}, {"text", answer}, {"state", "done"}}})},
            {"metadata",
             {{"usedContext", turn.used_context}, {"usage", usage}, {"provider", provider.id}, {"model", turn.model}}}};
    std::string thread_id = turn.thread_id.value_or("");
    std::string failure;
    // Captures this coroutine's locals by reference, and `thread_id` and `failure` carry its
    // outcome back. That relies on the coroutine staying suspended at `run_blocking` until the
    // work is done.
    std::function<void()> work = [&] {
        try {
            auto& conversations = *services->conversations;
            const auto& owner = turn.scope.owner_id;
            const auto& project = turn.scope.project_id;
            std::vector<StoredMessage> stored;
            if (!thread_id.empty()) {
                if (auto thread = conversations.load(owner, project, thread_id)) stored = thread->messages;
            }
            // A thread that loads no messages, or is gone, is replaced by a new one, titled with
            // the first part of the displayed question.
            if (thread_id.empty() || stored.empty())
                thread_id = conversations.create(owner, project, cut(plan->display_question, 80));
            // The question goes before the reply, after the messages already stored; the whole
            // list is then handed to `save_messages`.
            for (const auto& m : {question, reply}) stored.push_back({m["id"], m["role"], m.dump(), message_text(m)});
            conversations.save_messages(owner, thread_id, stored);
            services->records->add_reader_thread(owner, project, thread_id);
            services->records->record_usage(
                    owner, project,
                    UsageEvent{turn.feature,
                               provider.id,
                               turn.model,
                               input_tokens,
                               output_tokens,
                               cost,
                               {{"durationMs", std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - started)
                                                       .count()},
                                {"reasoningEffort", turn.reasoning_effort}}});
        } catch (const std::exception& e) {
            // Kept as text instead of leaving the work as an exception, so the coroutine can still
            // send an error event and the done mark.
            failure = e.what();
        }
    };
    co_await out.run_blocking(std::move(work));
    if (!failure.empty()) {
        // The reason goes to the log only; the client gets a fixed message with an empty detail.
        log::error("could not keep an ask exchange: " + failure);
        {
            const std::string data = event({{"type", "error"},
                                            {"error",
                                             {{"provider", provider.id},
                                              {"model", turn.model},
                                              {"type", "unknown"},
                                              {"message", "Penwold answered but could not save this exchange."},
                                              {"detail", ""}}}});
            co_await out.write(data);
        }
        co_await out.write(kDone);
        co_return;
    }
    json basis = json::array();
    for (const auto& label : turn.used_context) basis.push_back("Read: " + label);
    // Not a measure of the answer: it depends only on whether a document was open.
    const std::string confidence = plan->reads_document ? "medium" : "low";
    {
        const std::string data = event({{"type", "result"},
                                        {"response",
                                         {{"ok", true},
                                          {"threadId", thread_id},
                                          {"answer", answer},
                                          {"basis", basis},
                                          {"limits", plan->limits},
                                          {"confidence", confidence},
                                          {"usage", usage},
                                          {"provider", provider.id},
                                          {"model", turn.model}}}});
        co_await out.write(data);
    }
    co_await out.write(kDone);
}

} // namespace

void add_ask_route(api::ApiRouter& router, std::shared_ptr<Services> services) {
    router.add(http::Verb::post, "/api/v1/penwold/ask", [services](api::ApiContext& ctx, const http::PathParams&) {
        // Planned before the response head is made, so a refusal leaves as an exception and not as
        // an event in a started stream.
        auto plan = plan_ask(*services, ctx);
        http::Response head{http::Status::ok, 11};
        head.set(http::beast_http::field::content_type, "text/event-stream; charset=utf-8");
        head.set(http::beast_http::field::cache_control, "no-store");
        // Tells an nginx proxy not to buffer the reply, which would hold back the partial answers.
        head.set("x-accel-buffering", "no");
        return http::stream_reply(*ctx.peer, std::move(head),
                                  [services, plan](http::StreamWriter& out) { return run_ask(services, plan, out); });
    });
}

} // namespace penwold::assistant
