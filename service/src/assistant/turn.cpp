/*
 * Plays one chat turn: it streams the model's answer as server-sent events while building the same
 * answer as a JSON message, which is stored at the end. run_turn first settles the tool calls the
 * writer has answered, then loops over provider steps. For each step to_model turns the history
 * and the growing reply into a request, and run_step_tool runs calls whose results the next step
 * reads back. A call that needs the writer ends the turn, and a later request resumes the same
 * reply. The reply and the slot with the current upstream call are shared across these stages.
 */
#include "assistant/turn.hpp"

#include "assistant/research.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "base/random.hpp"

#include <chrono>
#include <map>

namespace penwold::assistant {

namespace asio = boost::asio;
using nlohmann::json;

// Joins the text parts without a separator and skips the other kinds. The result serves both as
// the user's words for the model and as the plain text stored beside a message. A message without
// a parts array gives an empty string.
std::string message_text(const json& message) {
    std::string text;
    auto parts = message.find("parts");
    if (parts == message.end() || !parts->is_array()) return text;
    for (const auto& p : *parts)
        if (p.value("type", "") == "text" && p.contains("text") && p["text"].is_string())
            text += p["text"].get<std::string>();
    return text;
}

namespace {

bool is_tool_part(const json& part) {
    const std::string type = part.value("type", "");
    return type.rfind("tool-", 0) == 0;
}

// Call it only for parts that passed is_tool_part: it drops the five characters of "tool-", so
// "tool-read_document" gives "read_document". On a shorter type such as "text", substr would
// throw.
std::string tool_name_of(const json& part) {
    return part.value("type", "").substr(5);
}

// Provider errors can repeat the request's key, so it is replaced before the text reaches the
// writer.
std::string redact(std::string text, const std::string& key) {
    // An empty key would be found at position 0 again and again, and the loop below would not end.
    if (key.empty()) return text;
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), "[key]");
    return text;
}

// The model gets a result for failed and refused calls too, in words it can act on. The caller has
// already left out states that have no result, so the last line stands for output-error.
std::string tool_result_text(const json& part) {
    const std::string state = part.value("state", "");
    if (state == "output-available") return part.value("output", json::object()).dump();
    if (state == "output-denied") return R"({"denied":"The writer did not allow this step."})";
    return json{{"error", part.value("errorText", "the tool failed")}}.dump();
}

// The conversation in the provider-neutral form: tool calls with their
// results, steps as assistant messages. Calls still waiting for the writer
// are left out (a call without its result is refused by providers).
std::vector<ModelMessage> to_model(const json& messages, const json& reply) {
    std::vector<ModelMessage> out;
    // One stored assistant message can cover several provider steps, so it is split at its
    // step-start parts. For example step-start, text, a finished tool call, step-start, text
    // becomes an assistant message with the call, a tool message with its result, and a second
    // assistant message. Reasoning parts match no branch and are not sent back.
    const auto add_assistant = [&](const json& message) {
        ModelMessage step{"assistant"};
        std::vector<ModelMessage> results;
        const auto flush = [&] {
            if (!step.text.empty() || !step.tool_calls.empty()) {
                // The assistant message goes first and its results follow, because providers
                // expect a result after the message that made the call.
                out.push_back(step);
                for (auto& r : results) out.push_back(std::move(r));
            }
            step = ModelMessage{"assistant"};
            results.clear();
        };
        for (const auto& part : message.value("parts", json::array())) {
            const std::string type = part.value("type", "");
            if (type == "step-start")
                flush();
            else if (type == "text")
                step.text += part.value("text", "");
            else if (is_tool_part(part)) {
                const std::string state = part.value("state", "");
                if (state != "output-available" && state != "output-error" && state != "output-denied") continue;
                const std::string id = part.value("toolCallId", "");
                // A call whose arguments could not be parsed has no stored input and goes back as
                // an empty object, together with its error.
                step.tool_calls.push_back({id, tool_name_of(part), part.value("input", json::object()).dump()});
                ModelMessage result{"tool"};
                result.tool_call_id = id;
                result.tool_name = tool_name_of(part);
                result.text = tool_result_text(part);
                results.push_back(std::move(result));
            }
        }
        // The last step has no step-start after it, so it is written out here.
        flush();
    };
    for (const auto& m : messages) {
        if (m.value("role", "") == "assistant")
            add_assistant(m);
        else
            out.push_back({"user", message_text(m)});
    }
    if (!reply.is_null()) add_assistant(reply);
    return out;
}

// The pointer leads into the reply's array and is invalid once a part is added. Look the part up
// again after the reply may have grown.
json* part_with_call(json& reply, const std::string& tool_call_id) {
    for (auto& part : reply["parts"])
        if (is_tool_part(part) && part.value("toolCallId", "") == tool_call_id) return &part;
    return nullptr;
}

// Chunks are framed here and sent by `send` (chunk literals stay out of
// co_await expressions, which GCC 12 cannot always compile).
struct Emitter {
    // Framed events waiting to be written. One event is "data: ", the JSON on a single line, and
    // an empty line that ends it.
    std::string pending;
    void operator()(const json& chunk) { pending += "data: " + chunk.dump() + "\n\n"; }
};

asio::awaitable<void> send(http::StreamWriter& out, Emitter& emit) {
    std::string data = std::move(emit.pending);
    // A moved-from string has an unspecified value, so it is cleared before new events are added;
    // otherwise old ones might be sent twice.
    emit.pending.clear();
    co_await out.write(std::move(data));
}

// An empty failure means the run succeeded and output holds the result.
struct ToolRun {
    json output;
    std::string failure;
};

// Runs one tool of a step: the project's own reads on the worker pool, a
// web search through the research provider (cancelled with the turn), a
// saved source into the project's Sources.
asio::awaitable<ToolRun> run_step_tool(Services& services, const TurnPlan& plan, http::StreamWriter& out,
                                       std::shared_ptr<std::shared_ptr<UpstreamCall>> current, const std::string& name,
                                       const json& input) {
    ToolRun run;
    if (name == "search_sources") {
        const auto query = input.find("query");
        // This branch does not pass through run_tool, so it checks its own argument. The provider
        // and the key are checked next, before a network call is made.
        if (query == input.end() || !query->is_string() || query->get_ref<const std::string&>().empty()) {
            run.failure = "query is required";
            co_return run;
        }
        if (auto refusal = research_refusal(plan.research_provider)) {
            run.failure = *refusal;
            co_return run;
        }
        if (plan.research_key.empty()) {
            run.failure = "Configure a research provider and its API key in AI Settings before searching.";
            co_return run;
        }
        // Arguments as named values: temporaries in a co_await expression
        // are not safe with GCC 12.
        const std::string text = query->get<std::string>();
        const std::string base_url = services.settings.research_base_url(plan.research_provider);
        // Puts the running search into the slot that the turn's on_close handler looks at, so that
        // a closed connection cancels the search just as it cancels a model call.
        std::function<void(std::shared_ptr<UpstreamCall>)> started = [current](std::shared_ptr<UpstreamCall> call) {
            *current = std::move(call);
        };
        auto outcome = co_await run_research(*services.upstream, plan.research_provider, base_url, plan.research_key,
                                             text, 5, started);
        *current = nullptr;
        if (outcome.error) {
            run.failure = *outcome.error;
            co_return run;
        }
        json results = json::array();
        for (const auto& r : outcome.results) results.push_back(to_json(r));
        run.output = {{"query", text}, {"results", results}};
        co_return run;
    }
    // The job holds references to this coroutine's variables. They stay alive because the
    // coroutine waits for the job before it returns. A base::Error becomes the tool's failure
    // text, which the model can react to; other exceptions are not caught here.
    std::function<void()> work = [&] {
        try {
            if (name == "save_source")
                run.output = save_source(*services.cards, plan.scope, input);
            else
                run.output = run_tool(*services.workspace, plan.scope, name, input);
        } catch (const base::Error& e) {
            run.failure = e.message();
        }
    };
    co_await out.run_blocking(std::move(work));
    co_return run;
}

// Gathers one tool call while its arguments arrive in pieces. The arguments are not valid JSON
// until the stream has ended, so they are parsed after that.
struct ToolAccumulator {
    std::string id;
    std::string name;
    std::string arguments;
};

} // namespace

asio::awaitable<void> run_turn(std::shared_ptr<Services> services, std::shared_ptr<TurnPlan> plan,
                               http::StreamWriter& out) {
    Emitter emit;
    const auto started = std::chrono::steady_clock::now();
    json messages = plan->messages;
    // An assistant message at the end of the history means the writer has answered an approval or
    // resumes a reply. It is taken out of the history and continued under its own id, so the
    // conversation gets no second reply. It goes back in before storing.
    const bool continuing = !messages.empty() && messages.back().value("role", "") == "assistant";
    json reply;
    if (continuing) {
        reply = messages.back();
        messages.erase(messages.size() - 1);
        // The code below appends to and indexes this array, so a missing or malformed one is
        // replaced by an empty one.
        if (!reply.contains("parts") || !reply["parts"].is_array()) reply["parts"] = json::array();
    } else {
        reply = {{"id", base::random_id()}, {"role", "assistant"}, {"parts", json::array()}};
    }
    const std::string message_id = reply.value("id", base::random_id());
    // Does nothing once the turn has a thread id, so it can be called early and again when the
    // messages are stored.
    std::function<void()> make_thread = [&] {
        if (!plan->thread_id)
            plan->thread_id =
                    services->conversations->create(plan->scope.owner_id, plan->scope.project_id, plan->new_title);
    };
    // A slot shared with the close handler and not the call itself, because the call changes with
    // each step and each web search. The handler cancels whatever is in the slot when the
    // connection closes.
    auto current = std::make_shared<std::shared_ptr<UpstreamCall>>();
    out.on_close([current] {
        if (*current) (*current)->cancel();
    });

    emit({{"type", "start"}, {"messageId", message_id}});
    co_await send(out, emit);

    if (!plan->scan.is_null() && services->scan_step) {
        std::optional<std::string> failure;
        try {
            // A returned text is a failure to show the writer; no value means the scan went
            // through and the turn goes on to the model.
            failure = co_await services->scan_step(*plan, out);
        } catch (const std::exception& e) {
            log::error(std::string("a scan failed: ") + e.what());
            failure = chat_error_text(json{{"code", "scan_failed"}, {"detail", "The scan could not be saved."}});
        }
        if (failure) {
            emit({{"type", "error"}, {"errorText", *failure}});
            co_await send(out, emit);
            if (!out.closed()) co_await out.write("data: [DONE]\n\n");
            // A failed scan ends the turn here, ahead of the provider steps and the storing at the
            // end.
            co_return;
        }
    }

    // The writer's answers to the approvals of the previous request.
    for (auto& part : reply["parts"]) {
        // Parts in other states are left as they are. The answered ones must be settled before the
        // first provider step, since to_model passes on a call only when it has a result.
        if (!is_tool_part(part) || part.value("state", "") != "approval-responded") continue;
        const std::string name = tool_name_of(part);
        const std::string call_id = part.value("toolCallId", "");
        const bool approved = part.value("approval", json::object()).value("approved", false);
        const ToolInfo* tool = find_tool(name);
        if (!approved) {
            part["state"] = "output-denied";
            emit({{"type", "tool-output-denied"}, {"toolCallId", call_id}});
            co_await send(out, emit);
        } else if (tool && tool->kind == ToolKind::proposal) {
            // An accepted proposal runs nothing here: the acceptance itself is the result the
            // model reads.
            part["state"] = "output-available";
            part["output"] = {{"accepted", true}};
            emit({{"type", "tool-output-available"}, {"toolCallId", call_id}, {"output", part["output"]}});
            co_await send(out, emit);
        } else {
            // The approved call runs with the input stored in the part. A name that is not in the
            // tool table also comes this way and ends as an error from run_tool.
            const json input = part.value("input", json::object());
            ToolRun run = co_await run_step_tool(*services, *plan, out, current, name, input);
            const json& output = run.output;
            const std::string& failure = run.failure;
            if (failure.empty()) {
                part["state"] = "output-available";
                part["output"] = output;
                emit({{"type", "tool-output-available"}, {"toolCallId", call_id}, {"output", output}});
                co_await send(out, emit);
            } else {
                part["state"] = "output-error";
                part["errorText"] = failure;
                emit({{"type", "tool-output-error"}, {"toolCallId", call_id}, {"errorText", failure}});
                co_await send(out, emit);
            }
        }
    }

    const ProviderInfo& provider = *plan->provider;
    std::int64_t input_tokens = 0, output_tokens = 0;
    // finished is set when the model has given its answer or waits for the writer; a provider
    // error or a spent step limit leaves it false. stopped means the turn was cut off from
    // outside. The closing metadata needs the first without the second.
    bool finished = false;
    bool stopped = false;
    std::string finish_reason = "stop";
    std::vector<ProviderEvent> events;

    // With a limit of 4, steps 0 to 2 offer tools and step 3 does not, so the model has to close
    // with text. A closed connection or a stopping service prevents a new step.
    for (int step = 0; step < plan->step_limit && !stopped && !out.stopping() && !out.closed(); ++step) {
        emit({{"type", "start-step"}});
        co_await send(out, emit);
        reply["parts"].push_back({{"type", "step-start"}});
        // Sent to the interface but not added to the reply, so it is not stored with the
        // conversation.
        if (step == 0) emit({{"type", "data-status"}, {"data", {{"text", "Thinking..."}}}, {"transient", true}});
        co_await send(out, emit);

        ModelRequest request;
        request.base_url = services->settings.base_url(provider);
        request.api_key = plan->api_key;
        request.model = plan->model;
        request.reasoning_effort = plan->reasoning_effort;
        request.system = plan->system;
        // Rebuilt for each step, because the reply now also holds the previous step's calls and
        // their results.
        request.messages = to_model(messages, reply);
        // The last step answers in words: no tools are offered.
        if (step + 1 < plan->step_limit) request.tools = tool_specs();
        *current = services->upstream->post(build_request(provider.format, request));
        // A second owner of the call: the step can still ask for its status and headers if the
        // slot is changed or emptied.
        auto call = *current;
        if (!plan->thread_id) {
            // A new conversation is made while the provider starts answering.
            try {
                // A failure here is just logged and the answer goes on; make_thread tries again
                // when the messages are stored.
                co_await out.run_blocking(make_thread);
            } catch (const std::exception& e) {
                log::error(std::string("could not make a conversation: ") + e.what());
            }
        }
        auto reader = make_reader(provider.format);

        // Positions and not pointers, because adding parts to the reply can move the earlier ones.
        // No value means that the part has not been opened in this step.
        std::optional<std::size_t> text_part, reasoning_part;
        const std::string text_id = "text-" + std::to_string(step);
        const std::string reasoning_id = "reasoning-" + std::to_string(step);
        std::map<int, ToolAccumulator> calls;
        // The indexes in order of arrival. The map sorts by index, while the calls are to be run
        // in the order the model made them.
        std::vector<int> order;
        std::string error_body;
        std::optional<std::string> error_text;
        bool saw_finish = false;
        std::int64_t step_in = 0, step_out = 0;

        while (auto piece = co_await call->next()) {
            if (call->status() != 200) {
                // Without a 200 the body is an error message and not a stream of events, so it is
                // collected for the error text. The size is checked before adding, so the last
                // piece may go past 64 KiB; later pieces are read and dropped.
                if (error_body.size() < 64 * 1024) error_body += *piece;
                continue;
            }
            // The vector is reused between pieces, and emptying it keeps earlier events from being
            // handled twice.
            events.clear();
            reader->feed(*piece, events);
            for (const auto& ev : events) {
                switch (ev.kind) {
                case ProviderEvent::Kind::text:
                    if (!text_part) {
                        emit({{"type", "text-start"}, {"id", text_id}});
                        co_await send(out, emit);
                        reply["parts"].push_back({{"type", "text"}, {"text", ""}, {"state", "streaming"}});
                        text_part = reply["parts"].size() - 1;
                    }
                    // The reply grows along with the stream, so a turn that is cut off can still
                    // store the text that had arrived.
                    reply["parts"][*text_part]["text"] =
                            reply["parts"][*text_part]["text"].get<std::string>() + ev.text;
                    emit({{"type", "text-delta"}, {"id", text_id}, {"delta", ev.text}});
                    co_await send(out, emit);
                    break;
                case ProviderEvent::Kind::reasoning:
                    if (!reasoning_part) {
                        emit({{"type", "reasoning-start"}, {"id", reasoning_id}});
                        co_await send(out, emit);
                        reply["parts"].push_back({{"type", "reasoning"}, {"text", ""}, {"state", "streaming"}});
                        reasoning_part = reply["parts"].size() - 1;
                    }
                    reply["parts"][*reasoning_part]["text"] =
                            reply["parts"][*reasoning_part]["text"].get<std::string>() + ev.text;
                    emit({{"type", "reasoning-delta"}, {"id", reasoning_id}, {"delta", ev.text}});
                    co_await send(out, emit);
                    break;
                case ProviderEvent::Kind::tool_start: {
                    // A repeated start for the same index is ignored, which keeps the arguments
                    // gathered so far and avoids a second part.
                    if (calls.count(ev.index)) break;
                    // Results are matched to calls by id, so a call that came without one is given
                    // a random id.
                    ToolAccumulator acc{ev.id.empty() ? "call_" + base::random_id() : ev.id, ev.name, ""};
                    calls[ev.index] = acc;
                    order.push_back(ev.index);
                    emit({{"type", "tool-input-start"}, {"toolCallId", acc.id}, {"toolName", acc.name}});
                    co_await send(out, emit);
                    // Cut off at this point, the part keeps the state "input-streaming", which
                    // to_model leaves out of later requests.
                    reply["parts"].push_back(
                            {{"type", "tool-" + acc.name}, {"toolCallId", acc.id}, {"state", "input-streaming"}});
                    break;
                }
                case ProviderEvent::Kind::tool_delta: {
                    auto it = calls.find(ev.index);
                    // Arguments for a call that was not started have no id to go under and are
                    // dropped.
                    if (it == calls.end()) break;
                    it->second.arguments += ev.text;
                    emit({{"type", "tool-input-delta"}, {"toolCallId", it->second.id}, {"inputTextDelta", ev.text}});
                    co_await send(out, emit);
                    break;
                }
                case ProviderEvent::Kind::usage:
                    // A negative count means the event did not carry that number. Counts replace
                    // earlier ones within a step and are added up between steps: 900 and then 1100
                    // input tokens make 2000.
                    if (ev.input_tokens >= 0) step_in = ev.input_tokens;
                    if (ev.output_tokens >= 0) step_out = ev.output_tokens;
                    break;
                case ProviderEvent::Kind::finish:
                    saw_finish = true;
                    finish_reason = ev.finish_reason;
                    break;
                case ProviderEvent::Kind::error:
                    // The error is kept and not sent yet: the rest of the stream is still read,
                    // and open text and reasoning are closed first.
                    error_text = chat_error_text(json{{"code", "provider_error"},
                                                      {"provider", provider.display_name},
                                                      {"model", plan->model},
                                                      {"detail", redact(ev.text, plan->api_key)}});
                    break;
                }
            }
        }
        input_tokens += step_in;
        output_tokens += step_out;
        // Open text and reasoning end with the step (also a stopped one).
        if (text_part) {
            reply["parts"][*text_part]["state"] = "done";
            emit({{"type", "text-end"}, {"id", text_id}});
            co_await send(out, emit);
        }
        if (reasoning_part) {
            reply["parts"][*reasoning_part]["state"] = "done";
            emit({{"type", "reasoning-end"}, {"id", reasoning_id}});
            co_await send(out, emit);
        }
        // Checked before the tools, so a cut-off turn does not start calls the model asked for.
        if (out.closed() || out.stopping()) {
            stopped = true;
            break;
        }
        if (call->status() != 200 && call->status() != 0) {
            // The status, the body and the headers together give the writer a fitting message. The
            // whole text is redacted, since the body comes from the provider.
            error_text = redact(chat_error_text(provider.id, plan->model, call->status(), error_body,
                                                [call](const std::string& h) { return call->header(h); }),
                                plan->api_key);
        } else if (!error_text && (call->failure() || !saw_finish)) {
            // Covers a broken connection, a status of 0, and a 200 stream that ended without its
            // finish event. The last would otherwise pass for a complete answer.
            error_text = chat_error_text(
                    json{{"code", "provider_unreachable"},
                         {"provider", provider.display_name},
                         {"model", plan->model},
                         {"fallback", provider.display_name + " stopped answering before the reply was complete."},
                         {"detail", call->failure().value_or("the reply ended early")}});
        }
        if (error_text) {
            emit({{"type", "error"}, {"errorText", *error_text}});
            co_await send(out, emit);
            break;
        }

        bool waits_for_writer = false;
        for (int index : order) {
            const auto& acc = calls[index];
            // The part was added when the call started, under the same id, so it is found.
            json* part = part_with_call(reply, acc.id);
            // Parsing with exceptions turned off gives a discarded value for bad JSON. No
            // arguments at all count as an empty object, which suits tools such as list_documents.
            json input = json::parse(acc.arguments.empty() ? "{}" : acc.arguments, nullptr, false);
            if (input.is_discarded() || !input.is_object()) {
                (*part)["state"] = "output-error";
                (*part)["errorText"] = "the tool's input is not a JSON object";
                emit({{"type", "tool-input-error"},
                      {"toolCallId", acc.id},
                      {"toolName", acc.name},
                      {"input", acc.arguments},
                      {"errorText", "the tool's input is not a JSON object"}});
                co_await send(out, emit);
                // The error stands as the call's result, so the next step shows it to the model,
                // which can try again.
                continue;
            }
            (*part)["state"] = "input-available";
            (*part)["input"] = input;
            emit({{"type", "tool-input-available"}, {"toolCallId", acc.id}, {"toolName", acc.name}, {"input", input}});
            co_await send(out, emit);
            const ToolInfo* tool = find_tool(acc.name);
            if (!tool) {
                (*part)["state"] = "output-error";
                (*part)["errorText"] = "no such tool";
                emit({{"type", "tool-output-error"}, {"toolCallId", acc.id}, {"errorText", "no such tool"}});
                co_await send(out, emit);
            } else if (tool->kind == ToolKind::proposal || needs_approval(acc.name, input, plan->scope)) {
                const std::string approval = "approval_" + base::random_id();
                (*part)["state"] = "approval-requested";
                (*part)["approval"] = {{"id", approval}};
                emit({{"type", "tool-approval-request"}, {"approvalId", approval}, {"toolCallId", acc.id}});
                co_await send(out, emit);
                // The step's other calls are still handled; just the next request to the provider
                // is held back.
                waits_for_writer = true;
            } else {
                ToolRun run = co_await run_step_tool(*services, *plan, out, current, acc.name, input);
                const json& output = run.output;
                const std::string& failure = run.failure;
                // `part` may have moved while the reply grew; find it again.
                part = part_with_call(reply, acc.id);
                if (failure.empty()) {
                    (*part)["state"] = "output-available";
                    (*part)["output"] = output;
                    emit({{"type", "tool-output-available"}, {"toolCallId", acc.id}, {"output", output}});
                    co_await send(out, emit);
                } else {
                    (*part)["state"] = "output-error";
                    (*part)["errorText"] = failure;
                    emit({{"type", "tool-output-error"}, {"toolCallId", acc.id}, {"errorText", failure}});
                    co_await send(out, emit);
                }
            }
        }
        emit({{"type", "finish-step"}});
        co_await send(out, emit);
        // No calls means the model has answered in words. Calls that all have results lead to
        // another step, so the model can read them.
        if (order.empty() || waits_for_writer) {
            // Tells the interface that the turn ended on a call and not on a completed answer,
            // whatever reason the provider gave.
            if (waits_for_writer) finish_reason = "tool-calls";
            finished = true;
            break;
        }
    }
    *current = nullptr;
    if (out.closed()) stopped = true;

    if (finished && !stopped) {
        const double cost = estimated_cost(services->settings.prices, plan->model, input_tokens, output_tokens);
        const std::int64_t total = input_tokens + output_tokens;
        json metadata = {{"usedContext", plan->used_context},
                         {"usage",
                          {{"costTier", cost_tier(cost, total)},
                           {"contextLabels", plan->used_context},
                           {"estimatedCostUsd", cost},
                           {"totalTokens", total},
                           {"inputTokens", input_tokens},
                           {"outputTokens", output_tokens},
                           {"modelRole", plan->model_role}}},
                         {"provider", provider.id},
                         {"model", plan->model},
                         {"threadId", plan->thread_id.value_or("")}};
        // Set on the reply before it is stored, so the saved message carries the same metadata as
        // the stream.
        reply["metadata"] = metadata;
        emit({{"type", "message-metadata"}, {"messageMetadata", metadata}});
        co_await send(out, emit);
        emit({{"type", "finish"}, {"finishReason", finish_reason}, {"messageMetadata", metadata}});
        co_await send(out, emit);
    }
    if (out.stopping() && !out.closed()) {
        // The service is stopping: the writer learns the reply was cut, and
        // what arrived is kept below.
        emit({{"type", "error"},
              {"errorText", chat_error_text(json{{"code", "service_stopping"},
                                                 {"provider", provider.display_name},
                                                 {"model", plan->model},
                                                 {"fallback", "Penwold's service is restarting. The reply so far is "
                                                              "saved; ask again in a moment."}})}});
        co_await send(out, emit);
    }
    if (!out.closed()) {
        std::string done = "data: [DONE]\n\n";
        co_await out.write(std::move(done));
    }

    // The conversation as it now stands, with what arrived of the reply.
    for (auto& part : reply["parts"])
        if (part.value("state", "") == "streaming") part["state"] = "done";
    // Puts the reply at the end of the history, in the place of the message taken out at the start
    // when the turn continued one.
    messages.push_back(reply);
    std::vector<StoredMessage> stored;
    for (const auto& m : messages)
        stored.push_back({m.value("id", ""), m.value("role", "user"), m.dump(), message_text(m)});
    // Built outside the finished branch, with the cost worked out again, because a failed or
    // stopped turn may have used tokens too.
    UsageEvent usage{plan->feature,
                     provider.id,
                     plan->model,
                     input_tokens,
                     output_tokens,
                     estimated_cost(services->settings.prices, plan->model, input_tokens, output_tokens),
                     {{"durationMs",
                       std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                               .count()},
                      {"reasoningEffort", plan->reasoning_effort},
                      {"modelRole", plan->model_role}}};
    try {
        std::function<void()> work = [&] {
            // Creates the conversation if the early attempt failed. thread_id is read on the next
            // line, and by then it is set or create has thrown.
            make_thread();
            services->conversations->save_messages(plan->scope.owner_id, *plan->thread_id, stored);
            // A turn that counted no tokens and did not finish, such as one the provider refused
            // outright, leaves no usage record. records may also be absent.
            if (services->records && (input_tokens + output_tokens > 0 || finished))
                services->records->record_usage(plan->scope.owner_id, plan->scope.project_id, usage);
        };
        // Runs for closed connections as well, so what arrived is stored. A failure is logged, as
        // the stream's end marker has already gone out.
        co_await out.run_blocking(std::move(work));
    } catch (const std::exception& e) {
        log::error(std::string("could not store a conversation: ") + e.what());
    }
}

} // namespace penwold::assistant
