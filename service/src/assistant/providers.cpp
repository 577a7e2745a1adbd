#include "assistant/providers.hpp"

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>

namespace penwold::assistant {

using nlohmann::json;

// Built once on first use and never changed, so references and pointers into it stay valid for the
// life of the program. A model added here also needs an entry in default_prices(), or its cost is
// estimated as 0.
const std::vector<ProviderInfo>& providers() {
    static const std::vector<ProviderInfo> table = {
            {"openai",
             "OpenAI",
             WireFormat::openai_chat,
             "https://api.openai.com/v1",
             "gpt-5.4-nano",
             {"gpt-5.4-nano", "gpt-5.4-mini", "gpt-5.4", "gpt-5.4-pro", "gpt-5.5", "gpt-5.6-luna", "gpt-5.6-terra",
              "gpt-5.6-sol"}},
            {"anthropic",
             "Anthropic",
             WireFormat::anthropic_messages,
             "https://api.anthropic.com",
             "claude-sonnet-4-6",
             {"claude-sonnet-4-6", "claude-opus-4-8", "claude-opus-5", "claude-haiku-4-5", "claude-fable-5"}},
            {"gemini",
             "Google Gemini",
             WireFormat::gemini,
             "https://generativelanguage.googleapis.com/v1beta",
             "gemini-2.5-flash",
             {"gemini-2.5-flash", "gemini-2.5-flash-lite", "gemini-2.5-pro", "gemini-3.1-flash-lite",
              "gemini-3-flash-preview", "gemini-3.1-pro-preview", "gemini-3.5-flash"}},
            {"deepseek",
             "DeepSeek",
             WireFormat::openai_chat,
             "https://api.deepseek.com",
             "deepseek-v4-flash",
             {"deepseek-v4-flash", "deepseek-v4-pro"}},
            {"groq",
             "Groq (Llama)",
             WireFormat::openai_chat,
             "https://api.groq.com/openai/v1",
             "llama-3.1-8b-instant",
             {"llama-3.1-8b-instant", "llama-3.3-70b-versatile", "openai/gpt-oss-20b", "openai/gpt-oss-120b"}},
            {"xai",
             "xAI (Grok)",
             WireFormat::openai_chat,
             "https://api.x.ai/v1",
             "grok-4.5",
             {"grok-4.5", "grok-4.3", "grok-build-0.1"}},
            {"moonshot",
             "Moonshot (Kimi)",
             WireFormat::openai_chat,
             "https://api.moonshot.ai/v1",
             "kimi-k3",
             {"kimi-k3", "kimi-k2.6", "kimi-k2.7-code"}},
    };
    return table;
}

// The result points into the static table, so the caller doesn't own it. An unknown id gives null,
// and the comparison is exact, including case.
const ProviderInfo* find_provider(std::string_view id) {
    for (const auto& p : providers())
        if (p.id == id) return &p;
    return nullptr;
}

bool offers_model(const ProviderInfo& provider, std::string_view model) {
    return std::find(provider.models.begin(), provider.models.end(), model) != provider.models.end();
}

namespace {

// build_request appends paths that begin with a slash, so a base ending in /v1/ would otherwise
// give /v1//chat/completions.
std::string without_trailing_slash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// Tool arguments are kept as JSON text, but two of the formats want an object. Empty text counts
// as {}, and since parsing here doesn't throw, broken JSON or a value such as [1] also ends up as
// {}.
json arguments_object(const std::string& text) {
    json parsed = json::parse(text.empty() ? "{}" : text, nullptr, false);
    return parsed.is_object() ? parsed : json::object();
}

// ---- request bodies

std::string openai_body(const ModelRequest& r) {
    json messages = json::array();
    if (!r.system.empty()) messages.push_back({{"role", "system"}, {"content", r.system}});
    for (const auto& m : r.messages) {
        if (m.role == "tool") {
            messages.push_back({{"role", "tool"}, {"tool_call_id", m.tool_call_id}, {"content", m.text}});
        } else if (m.role == "assistant") {
            json message = {{"role", "assistant"}, {"content", m.text}};
            if (!m.tool_calls.empty()) {
                json calls = json::array();
                for (const auto& c : m.tool_calls)
                    calls.push_back({{"id", c.id},
                                     {"type", "function"},
                                     {"function", {{"name", c.name}, {"arguments", c.arguments}}}});
                message["tool_calls"] = calls;
                if (m.text.empty()) message["content"] = nullptr;
            }
            messages.push_back(message);
        } else {
            messages.push_back({{"role", "user"}, {"content", m.text}});
        }
    }
    json body = {{"model", r.model},
                 {"messages", messages},
                 {"stream", true},
                 {"stream_options", {{"include_usage", true}}},
                 {"max_completion_tokens", r.max_tokens}};
    if (!r.tools.empty()) {
        json tools = json::array();
        for (const auto& t : r.tools)
            tools.push_back(
                    {{"type", "function"},
                     {"function", {{"name", t.name}, {"description", t.description}, {"parameters", t.parameters}}}});
        body["tools"] = tools;
    }
    if (r.reasoning_effort != "default") body["reasoning_effort"] = r.reasoning_effort;
    if (r.structured_output) {
        body.erase("tools");
        body["response_format"] = {{"type", "json_schema"},
                                   {"json_schema",
                                    {{"name", r.structured_output->name},
                                     {"description", r.structured_output->description},
                                     {"schema", r.structured_output->parameters},
                                     {"strict", true}}}};
    }
    return body.dump();
}

std::string anthropic_body(const ModelRequest& r) {
    json messages = json::array();
    const auto push = [&](const std::string& role, json block) {
        if (!messages.empty() && messages.back()["role"] == role)
            messages.back()["content"].push_back(block);
        else
            messages.push_back({{"role", role}, {"content", json::array({block})}});
    };
    for (const auto& m : r.messages) {
        if (m.role == "tool") {
            push("user", {{"type", "tool_result"}, {"tool_use_id", m.tool_call_id}, {"content", m.text}});
        } else if (m.role == "assistant") {
            if (!m.text.empty()) push("assistant", {{"type", "text"}, {"text", m.text}});
            for (const auto& c : m.tool_calls)
                push("assistant",
                     {{"type", "tool_use"}, {"id", c.id}, {"name", c.name}, {"input", arguments_object(c.arguments)}});
        } else {
            push("user", {{"type", "text"}, {"text", m.text}});
        }
    }
    json body = {{"model", r.model}, {"max_tokens", r.max_tokens}, {"messages", messages}, {"stream", true}};
    if (!r.system.empty()) body["system"] = r.system;
    if (!r.tools.empty()) {
        json tools = json::array();
        for (const auto& t : r.tools)
            tools.push_back({{"name", t.name}, {"description", t.description}, {"input_schema", t.parameters}});
        body["tools"] = tools;
    }
    if (r.reasoning_effort != "default") {
        const int budget = r.reasoning_effort == "high" ? 8192 : r.reasoning_effort == "medium" ? 4096 : 1024;
        body["thinking"] = {{"type", "enabled"}, {"budget_tokens", budget}};
        body["max_tokens"] = r.max_tokens + budget;
    }
    if (r.structured_output) {
        // A forced tool call cannot be combined with extended thinking.
        body.erase("thinking");
        body["max_tokens"] = r.max_tokens;
        body["tools"] = json::array({{{"name", r.structured_output->name},
                                      {"description", r.structured_output->description},
                                      {"input_schema", r.structured_output->parameters}}});
        body["tool_choice"] = {{"type", "tool"}, {"name", r.structured_output->name}};
    }
    return body.dump();
}

// Gemini's response schema is an OpenAPI subset: no additionalProperties.
json gemini_schema(json schema) {
    if (schema.is_object()) {
        schema.erase("additionalProperties");
        for (auto& [_, v] : schema.items()) v = gemini_schema(v);
    } else if (schema.is_array()) {
        for (auto& v : schema) v = gemini_schema(v);
    }
    return schema;
}

std::string gemini_body(const ModelRequest& r) {
    json contents = json::array();
    const auto push = [&](const std::string& role, json part) {
        if (!contents.empty() && contents.back()["role"] == role)
            contents.back()["parts"].push_back(part);
        else
            contents.push_back({{"role", role}, {"parts", json::array({part})}});
    };
    for (const auto& m : r.messages) {
        if (m.role == "tool") {
            push("user", {{"functionResponse", {{"name", m.tool_name}, {"response", {{"content", m.text}}}}}});
        } else if (m.role == "assistant") {
            if (!m.text.empty()) push("model", {{"text", m.text}});
            for (const auto& c : m.tool_calls)
                push("model", {{"functionCall", {{"name", c.name}, {"args", arguments_object(c.arguments)}}}});
        } else {
            push("user", {{"text", m.text}});
        }
    }
    json body = {{"contents", contents}, {"generationConfig", {{"maxOutputTokens", r.max_tokens}}}};
    if (!r.system.empty()) body["systemInstruction"] = {{"parts", json::array({{{"text", r.system}}})}};
    if (!r.tools.empty()) {
        json declarations = json::array();
        for (const auto& t : r.tools)
            declarations.push_back({{"name", t.name}, {"description", t.description}, {"parameters", t.parameters}});
        body["tools"] = json::array({{{"functionDeclarations", declarations}}});
    }
    if (r.structured_output) {
        body.erase("tools");
        body["generationConfig"]["responseMimeType"] = "application/json";
        body["generationConfig"]["responseSchema"] = gemini_schema(r.structured_output->parameters);
    }
    return body.dump();
}

// ---- streamed replies: server-sent events, read into events

class SseReader : public StreamReader {
public:
    // Accepts bytes cut at any point, even inside a JSON string. An event is complete once its
    // blank line arrives, and the rest waits in buffer_ for the next call. If {"a": arrives in one
    // call and 1} with the blank line in the next, the first call yields nothing and the second
    // passes on {"a":1}. One call can also complete several events, which are handled in order.
    void feed(std::string_view bytes, std::vector<ProviderEvent>& out) override {
        // Dropping carriage returns lets a single search for two newlines find the blank line
        // under both line endings. It works per byte, so a \r\n pair split across two calls is
        // handled too.
        for (char c : bytes)
            if (c != '\r') buffer_.push_back(c);
        std::size_t end;
        while ((end = buffer_.find("\n\n")) != std::string::npos) {
            std::string block = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            std::string data;
            std::size_t start = 0;
            // The last line of a block has no newline, so its end is the block's size; start then
            // becomes size + 1, which ends the loop.
            while (start <= block.size()) {
                std::size_t nl = block.find('\n', start);
                if (nl == std::string::npos) nl = block.size();
                std::string_view line(block.data() + start, nl - start);
                // Lines of other fields, such as event: or a comment, are passed over, since the
                // readers take the event's type from the JSON. One space after the colon belongs
                // to the framing and is removed; further spaces are data. Several data lines in
                // one event are joined by newlines.
                if (line.rfind("data:", 0) == 0) {
                    line.remove_prefix(5);
                    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
                    if (!data.empty()) data += '\n';
                    data += line;
                }
                start = nl + 1;
            }
            // [DONE] is the end marker of the OpenAI format and isn't JSON. A block without data
            // lines, such as a keep-alive comment, is dropped here too.
            if (data.empty() || data == "[DONE]") continue;
            // Parsing is told not to throw, so one malformed event is skipped and the stream goes
            // on.
            json event = json::parse(data, nullptr, false);
            if (event.is_discarded()) continue;
            on_event(event, out);
        }
    }

protected:
    // Called once for each event that parsed as JSON, in stream order. It may append any number of
    // events to `out`, or none.
    virtual void on_event(const json& event, std::vector<ProviderEvent>& out) = 0;

    // A missing key, a null and a value of another type all read as empty, so the readers need
    // only test for an empty string.
    static std::string text_at(const json& object, const char* key) {
        auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    }
    // -1 means the count was not reported, which keeps it apart from a real 0. estimated_cost()
    // treats negative counts as 0.
    static std::int64_t number_at(const json& object, const char* key) {
        auto it = object.find(key);
        return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : -1;
    }
    static std::string error_message(const json& error) {
        if (error.is_object()) return text_at(error, "message");
        if (error.is_string()) return error.get<std::string>();
        return "the provider reported an error";
    }

private:
    // The start of an event whose blank line hasn't arrived yet.
    std::string buffer_;
};

// Brings the formats' different stop reasons down to one small set. A reason not listed becomes
// "other", so a new one from a provider does not break a turn.
std::string finish_of(const std::string& reason) {
    if (reason == "stop" || reason == "end_turn" || reason == "STOP" || reason == "stop_sequence") return "stop";
    if (reason == "length" || reason == "max_tokens" || reason == "MAX_TOKENS") return "length";
    if (reason == "tool_calls" || reason == "tool_use" || reason == "function_call") return "tool-calls";
    if (reason == "content_filter" || reason == "SAFETY" || reason == "refusal") return "content-filter";
    return "other";
}

// Reads chat-completion chunks. One chunk may carry usage, reasoning, text, tool pieces and a
// finish reason together, so these are checked one after another rather than as alternatives, with
// the finish last. An error chunk yields only the error.
class OpenAiReader : public SseReader {
    void on_event(const json& e, std::vector<ProviderEvent>& out) override {
        if (e.contains("error")) {
            out.push_back({ProviderEvent::Kind::error, error_message(e["error"])});
            return;
        }
        // Has to come before the check on choices: the chunk that include_usage asks for has an
        // empty choices list and would be left at that return.
        if (auto u = e.find("usage"); u != e.end() && u->is_object()) {
            ProviderEvent usage{ProviderEvent::Kind::usage};
            usage.input_tokens = number_at(*u, "prompt_tokens");
            usage.output_tokens = number_at(*u, "completion_tokens");
            out.push_back(usage);
        }
        auto choices = e.find("choices");
        if (choices == e.end() || !choices->is_array() || choices->empty()) return;
        const json& choice = (*choices)[0];
        if (auto d = choice.find("delta"); d != choice.end() && d->is_object()) {
            // Compatible services use one of two names for the reasoning text; the second is tried
            // only when the first is empty.
            std::string reasoning = text_at(*d, "reasoning_content");
            if (reasoning.empty()) reasoning = text_at(*d, "reasoning");
            if (!reasoning.empty()) out.push_back({ProviderEvent::Kind::reasoning, reasoning});
            if (std::string text = text_at(*d, "content"); !text.empty())
                out.push_back({ProviderEvent::Kind::text, text});
            if (auto calls = d->find("tool_calls"); calls != d->end() && calls->is_array()) {
                for (const auto& call : *calls) {
                    int index = call.value("index", 0);
                    const json fn = call.value("function", json::object());
                    // The id and name come with a call's first piece, and later pieces bring only
                    // its index and more argument text. Pieces {index 0, id, name}, then {"q":,
                    // then "x"} become one tool_start and two tool_deltas. started_ prevents a
                    // second start when a service repeats the id on later pieces.
                    if (!started_.count(index) && (call.contains("id") || fn.contains("name"))) {
                        started_.insert(index);
                        ProviderEvent start{ProviderEvent::Kind::tool_start};
                        start.index = index;
                        start.id = text_at(call, "id");
                        start.name = text_at(fn, "name");
                        out.push_back(start);
                    }
                    // Not an else branch, because the first piece may already hold argument text.
                    if (std::string args = text_at(fn, "arguments"); !args.empty()) {
                        ProviderEvent delta{ProviderEvent::Kind::tool_delta, args};
                        delta.index = index;
                        out.push_back(delta);
                    }
                }
            }
        }
        if (std::string reason = text_at(choice, "finish_reason"); !reason.empty()) {
            ProviderEvent finish{ProviderEvent::Kind::finish};
            finish.finish_reason = finish_of(reason);
            out.push_back(finish);
        }
    }
    // Indexes of the calls already announced in this reply.
    std::set<int> started_;
};

// Picks its case by the event's own type field; types not named here, such as ping or
// content_block_stop, yield nothing. A tool event's index is that of its content block, not a
// count of calls: when text comes first as block 0, the first call has index 1.
class AnthropicReader : public SseReader {
    void on_event(const json& e, std::vector<ProviderEvent>& out) override {
        const std::string type = text_at(e, "type");
        if (type == "error") {
            out.push_back({ProviderEvent::Kind::error, error_message(e.value("error", json()))});
        } else if (type == "message_start") {
            // The input count is known before any text is produced, so it is reported at the
            // start. The output count at this point covers only the beginning of the reply.
            const json usage = e.value("message", json::object()).value("usage", json::object());
            ProviderEvent u{ProviderEvent::Kind::usage};
            u.input_tokens = number_at(usage, "input_tokens");
            u.output_tokens = number_at(usage, "output_tokens");
            out.push_back(u);
        } else if (type == "content_block_start") {
            const json block = e.value("content_block", json::object());
            // Text and thinking blocks need no start event; their deltas are enough.
            if (text_at(block, "type") == "tool_use") {
                ProviderEvent start{ProviderEvent::Kind::tool_start};
                start.index = e.value("index", 0);
                start.id = text_at(block, "id");
                start.name = text_at(block, "name");
                out.push_back(start);
            }
        } else if (type == "content_block_delta") {
            const json delta = e.value("delta", json::object());
            const std::string kind = text_at(delta, "type");
            if (kind == "text_delta")
                out.push_back({ProviderEvent::Kind::text, text_at(delta, "text")});
            else if (kind == "thinking_delta")
                out.push_back({ProviderEvent::Kind::reasoning, text_at(delta, "thinking")});
            else if (kind == "input_json_delta") {
                // Fragments of the argument JSON, which need not be valid on their own. The index
                // ties them to the tool_start of the same block.
                ProviderEvent d{ProviderEvent::Kind::tool_delta, text_at(delta, "partial_json")};
                d.index = e.value("index", 0);
                out.push_back(d);
            }
        } else if (type == "message_delta") {
            // These counts are running totals for the message, so the output figure here
            // supersedes the one from message_start. An input count left out of the event reads as
            // -1.
            if (auto u = e.find("usage"); u != e.end() && u->is_object()) {
                ProviderEvent usage{ProviderEvent::Kind::usage};
                usage.input_tokens = number_at(*u, "input_tokens");
                usage.output_tokens = number_at(*u, "output_tokens");
                out.push_back(usage);
            }
            const json delta = e.value("delta", json::object());
            if (std::string reason = text_at(delta, "stop_reason"); !reason.empty()) {
                ProviderEvent finish{ProviderEvent::Kind::finish};
                finish.finish_reason = finish_of(reason);
                out.push_back(finish);
            }
        }
    }
};

// Reads Gemini chunks, each a partial response with its own parts. The call counter and the flag
// last across chunks, because a call and the finish reason can arrive in different ones.
class GeminiReader : public SseReader {
    void on_event(const json& e, std::vector<ProviderEvent>& out) override {
        if (e.contains("error")) {
            out.push_back({ProviderEvent::Kind::error, error_message(e["error"])});
            return;
        }
        if (auto u = e.find("usageMetadata"); u != e.end() && u->is_object()) {
            ProviderEvent usage{ProviderEvent::Kind::usage};
            usage.input_tokens = number_at(*u, "promptTokenCount");
            usage.output_tokens = number_at(*u, "candidatesTokenCount");
            out.push_back(usage);
        }
        auto candidates = e.find("candidates");
        if (candidates == e.end() || !candidates->is_array() || candidates->empty()) return;
        const json& candidate = (*candidates)[0];
        // The nested defaults let a chunk with only usage or a finish reason pass with an empty
        // list of parts.
        const json parts = candidate.value("content", json::object()).value("parts", json::array());
        for (const auto& part : parts) {
            if (auto call = part.find("functionCall"); call != part.end() && call->is_object()) {
                // Gemini sends each call whole.
                ProviderEvent start{ProviderEvent::Kind::tool_start};
                start.index = calls_;
                // The id is made up from the counter, which runs over the whole reply: two calls
                // get call_0 and call_1 even if they arrive in separate chunks. It is unique only
                // within one reader, and gemini_body doesn't send it back.
                start.id = "call_" + std::to_string(calls_);
                start.name = text_at(*call, "name");
                out.push_back(start);
                // Turned back into text and sent as a single delta, so a consumer can gather
                // arguments the same way for each format. Missing args become {}.
                ProviderEvent args{ProviderEvent::Kind::tool_delta, call->value("args", json::object()).dump()};
                args.index = calls_++;
                out.push_back(args);
                saw_call_ = true;
            } else if (std::string text = text_at(part, "text"); !text.empty()) {
                // Parts marked as thought hold the model's reasoning and must not be mixed into
                // the answer's text.
                out.push_back(
                        {part.value("thought", false) ? ProviderEvent::Kind::reasoning : ProviderEvent::Kind::text,
                         text});
            }
        }
        if (std::string reason = text_at(candidate, "finishReason"); !reason.empty()) {
            ProviderEvent finish{ProviderEvent::Kind::finish};
            // Gemini ends a reply with STOP even when it asks for a tool, so a call seen earlier
            // overrides the reported reason; otherwise the turn would look finished.
            finish.finish_reason = saw_call_ ? "tool-calls" : finish_of(reason);
            out.push_back(finish);
        }
    }
    int calls_ = 0;
    bool saw_call_ = false;
};

std::string lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // outside ASCII can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Reads the pattern's first capture group as a number, with the commas removed, so "30,000" gives
// 30000. More than 15 digits gives nullopt, which keeps stoll well inside 64 bits and free of
// exceptions.
std::optional<std::int64_t> number_after(const std::string& text, const std::regex& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, pattern)) return std::nullopt;
    std::string digits;
    for (char c : m[1].str())
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    if (digits.empty() || digits.size() > 15) return std::nullopt;
    return std::stoll(digits);
}

// The provider's own message from an error body (OpenAI, Anthropic and
// Gemini shapes), else the body's start.
std::string provider_message(const std::string& body) {
    // Parsing doesn't throw, so a body that isn't JSON, such as a proxy's HTML page, fails the
    // object test and falls through to the raw text.
    json parsed = json::parse(body, nullptr, false);
    // Some errors arrive wrapped in an array; the first element then holds the error object.
    if (parsed.is_array() && !parsed.empty()) parsed = parsed[0];
    if (parsed.is_object()) {
        auto error = parsed.find("error");
        if (error != parsed.end()) {
            if (error->is_object() && error->contains("message") && (*error)["message"].is_string())
                return (*error)["message"].get<std::string>();
            if (error->is_string()) return error->get<std::string>();
        }
        if (parsed.contains("message") && parsed["message"].is_string()) return parsed["message"].get<std::string>();
    }
    return body.substr(0, 500);
}

} // namespace

// Joins the base URL, a path and the key's header as the format demands. What the base must
// contain differs: for the OpenAI and Gemini formats a version segment is part of it, as in the
// table's defaults, while the Anthropic path adds /v1 itself. A custom base URL has to follow the
// same split.
UpstreamRequest build_request(WireFormat format, const ModelRequest& r) {
    UpstreamRequest out;
    const std::string base = without_trailing_slash(r.base_url);
    out.headers.push_back("Content-Type: application/json");
    out.headers.push_back("Accept: text/event-stream");
    switch (format) {
    case WireFormat::openai_chat:
        out.url = base + "/chat/completions";
        out.headers.push_back("Authorization: Bearer " + r.api_key);
        out.body = openai_body(r);
        break;
    case WireFormat::anthropic_messages:
        out.url = base + "/v1/messages";
        out.headers.push_back("x-api-key: " + r.api_key);
        out.headers.push_back("anthropic-version: 2023-06-01");
        out.body = anthropic_body(r);
        break;
    // alt=sse matters: without it this endpoint streams one long JSON array, in which SseReader
    // would find no data lines.
    case WireFormat::gemini:
        // The model id comes from the model table, never from the request as such.
        out.url = base + "/models/" + r.model + ":streamGenerateContent?alt=sse";
        out.headers.push_back("x-goog-api-key: " + r.api_key);
        out.body = gemini_body(r);
        break;
    }
    return out;
}

// Returns a fresh reader, to be used for one reply only, since leftover bytes and call counters
// would leak into the next. Null is possible only for a value outside the enum.
std::unique_ptr<StreamReader> make_reader(WireFormat format) {
    switch (format) {
    case WireFormat::openai_chat:
        return std::make_unique<OpenAiReader>();
    case WireFormat::anthropic_messages:
        return std::make_unique<AnthropicReader>();
    case WireFormat::gemini:
        return std::make_unique<GeminiReader>();
    }
    return nullptr;
}

// The fixed prefix marks the text as a coded error, so a receiver can tell it from plain text and
// parse the rest as JSON.
std::string chat_error_text(const json& payload) {
    return "penwold-chat-error:" + payload.dump();
}

// Classifies a failed reply into a code, with a fallback sentence and the provider's own message
// as detail. The status decides first, and the wording matters only where the status leaves it
// open. An unknown provider id is shown as it is, and `header` may be an empty function.
std::string chat_error_text(const std::string& provider, const std::string& model, int status, const std::string& body,
                            const std::function<std::string(const std::string&)>& header) {
    const ProviderInfo* info = find_provider(provider);
    const std::string name = info ? info->display_name : provider;
    const std::string message = provider_message(body);
    const std::string text = lower(message);
    json payload = {{"provider", name}, {"model", model}, {"detail", message}};

    // Matched on the lowercased message, since providers word this differently and give it no
    // common status. The result counts only after the key and rate-limit statuses are ruled out: a
    // 429 that mentions the context window is still a rate limit.
    const bool context =
            text.find("context length") != std::string::npos || text.find("context_length") != std::string::npos ||
            text.find("context window") != std::string::npos || text.find("prompt is too long") != std::string::npos ||
            text.find("maximum context") != std::string::npos || text.find("input token count") != std::string::npos;
    if (status == 401 || status == 403) {
        payload["code"] = "invalid_key";
        payload["fallback"] = name + " refused the key. Check the key in the assistant settings.";
    } else if (status == 429) {
        static const std::regex limit_in_text(R"(limit[:\s]+([0-9][0-9,]*))", std::regex::icase);
        static const std::regex requested_in_text(R"(requested[:\s]+([0-9][0-9,]*))", std::regex::icase);
        // "Limit 30000, Requested 45210" gives 30000 and 45210. The capture takes in the comma
        // after 30000, and number_after drops it. In "rate limit reached" no digit follows the
        // word, so the search moves on to a later match.
        std::optional<std::int64_t> limit = number_after(message, limit_in_text);
        std::optional<std::int64_t> requested = number_after(message, requested_in_text);
        // The headers are asked only when the message named no limit, and the first usable one
        // wins. A value must be digits alone and at most 15 of them, so stoll cannot fail.
        for (const char* h : {"x-ratelimit-limit-tokens", "anthropic-ratelimit-input-tokens-limit",
                              "anthropic-ratelimit-tokens-limit"}) {
            if (limit) break;
            const std::string value = header ? header(h) : std::string();
            if (!value.empty() && std::all_of(value.begin(), value.end(), ::isdigit) && value.size() < 16)
                limit = std::stoll(value);
        }
        // A token limit found in either place is enough, even when the message doesn't speak of
        // minutes.
        const bool per_minute = text.find("per min") != std::string::npos || text.find("tpm") != std::string::npos ||
                                text.find("tokens per minute") != std::string::npos || limit.has_value();
        if (per_minute) {
            payload["code"] = "tokens_per_minute";
            // The numbers are sent only as a pair. A limit known from a header, with no requested
            // count in the message, sets the code but adds no figures.
            if (limit && requested) {
                payload["limit"] = *limit;
                payload["requested"] = *requested;
            }
        } else {
            payload["code"] = "rate_limited";
        }
        payload["fallback"] = name + " is limiting requests on this key. Wait a moment and try again.";
    } else if (context) {
        payload["code"] = "context_window";
        payload["fallback"] = "This request was longer than " + model + " can hold.";
    } else {
        payload["code"] = "provider_error";
        payload["fallback"] = name + " could not answer (HTTP " + std::to_string(status) + ").";
    }
    return chat_error_text(payload);
}

// Keyed by the exact model ids of providers(). These are only the defaults for Settings::prices,
// which can hold other values.
std::map<std::string, ModelPrice> default_prices() {
    return {
            {"gpt-5.4-nano", {0.05, 0.40}},
            {"gpt-5.4-mini", {0.25, 2.00}},
            {"gpt-5.4", {1.25, 10.00}},
            {"gpt-5.4-pro", {15.00, 120.00}},
            {"gpt-5.5", {1.50, 12.00}},
            {"gpt-5.6-luna", {0.30, 2.40}},
            {"gpt-5.6-terra", {1.50, 12.00}},
            {"gpt-5.6-sol", {5.00, 40.00}},
            {"claude-sonnet-4-6", {3.00, 15.00}},
            {"claude-opus-4-8", {15.00, 75.00}},
            {"claude-opus-5", {15.00, 75.00}},
            {"claude-haiku-4-5", {1.00, 5.00}},
            {"claude-fable-5", {3.00, 15.00}},
            {"gemini-2.5-flash", {0.30, 2.50}},
            {"gemini-2.5-flash-lite", {0.10, 0.40}},
            {"gemini-2.5-pro", {1.25, 10.00}},
            {"gemini-3.1-flash-lite", {0.10, 0.40}},
            {"gemini-3-flash-preview", {0.50, 3.00}},
            {"gemini-3.1-pro-preview", {2.00, 12.00}},
            {"gemini-3.5-flash", {0.50, 3.00}},
            {"deepseek-v4-flash", {0.27, 1.10}},
            {"deepseek-v4-pro", {0.55, 2.20}},
            {"llama-3.1-8b-instant", {0.05, 0.08}},
            {"llama-3.3-70b-versatile", {0.59, 0.79}},
            {"openai/gpt-oss-20b", {0.10, 0.50}},
            {"openai/gpt-oss-120b", {0.15, 0.75}},
            {"grok-4.5", {3.00, 15.00}},
            {"grok-4.3", {3.00, 15.00}},
            {"grok-build-0.1", {0.20, 1.50}},
            {"kimi-k3", {0.60, 2.50}},
            {"kimi-k2.6", {0.60, 2.50}},
            {"kimi-k2.7-code", {0.60, 2.50}},
    };
}

// A model without a price costs 0 rather than failing, and counts of -1 are taken as 0. At 3 per
// million for input and 15 for output, 10000 input and 2000 output tokens cost (30000 + 30000) /
// 1e6 = 0.06.
double estimated_cost(const std::map<std::string, ModelPrice>& prices, const std::string& model,
                      std::int64_t input_tokens, std::int64_t output_tokens) {
    auto it = prices.find(model);
    if (it == prices.end()) return 0;
    return (static_cast<double>(std::max<std::int64_t>(input_tokens, 0)) * it->second.input_per_million +
            static_cast<double>(std::max<std::int64_t>(output_tokens, 0)) * it->second.output_per_million) /
           1e6;
}

// Cost decides when it reaches 0.001; below that, which includes the 0 of an unpriced model, the
// token count decides. A cost of 0.02 is "medium" however many tokens were used, while 0.0004 with
// 3000 tokens is "medium" by its tokens. The checks run from the highest bound down, so their
// order matters.
std::string cost_tier(double cost, std::int64_t tokens) {
    if (cost >= 0.05) return "heavy";
    if (cost >= 0.01) return "medium";
    if (cost >= 0.001) return "light";
    if (tokens >= 9000) return "heavy";
    if (tokens >= 2500) return "medium";
    if (tokens >= 700) return "light";
    return "cheap";
}

} // namespace penwold::assistant
