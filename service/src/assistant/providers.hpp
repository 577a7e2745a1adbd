#pragma once

// The AI providers: the model table, each provider's wire format (request
// building and its streamed reply, read into provider-neutral events), and
// what a provider's refusal means for the writer (a ChatErrorPayload).

#include "assistant/upstream.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::assistant {

enum class WireFormat { openai_chat, anthropic_messages, gemini };

struct ModelPrice {
    double input_per_million = 0; // US dollars
    double output_per_million = 0;
};

struct ProviderInfo {
    std::string id;
    std::string display_name;
    WireFormat format;
    std::string default_base_url;
    std::string default_model;
    std::vector<std::string> models;
};

// The seven providers, in the interface's order.
const std::vector<ProviderInfo>& providers();
const ProviderInfo* find_provider(std::string_view id);
bool offers_model(const ProviderInfo& provider, std::string_view model);

// ---- the provider-neutral conversation

struct ToolCall {
    std::string id;
    std::string name;
    std::string arguments; // JSON text
};

struct ModelMessage {
    std::string role; // user | assistant | tool
    std::string text;
    std::vector<ToolCall> tool_calls; // assistant
    std::string tool_call_id;         // tool
    std::string tool_name;            // tool
};

struct ToolSpec {
    std::string name;
    std::string description;
    nlohmann::json parameters; // JSON Schema of the input object
};

struct ModelRequest {
    std::string base_url;
    std::string api_key;
    std::string model;
    std::string reasoning_effort = "default";
    std::string system;
    std::vector<ModelMessage> messages;
    std::vector<ToolSpec> tools;
    int max_tokens = 4096;
    // Asks for one JSON answer matching the schema, in the provider's own
    // way: OpenAI-style `response_format` json_schema (strict), Anthropic a
    // forced tool call of that name (the answer is its input), Gemini
    // `responseMimeType` application/json with `responseSchema`. Tools are
    // not offered alongside.
    std::optional<ToolSpec> structured_output;
};

struct ProviderEvent {
    enum class Kind { text, reasoning, tool_start, tool_delta, usage, finish, error };
    Kind kind;
    std::string text;               // text and reasoning deltas, tool argument deltas, an error's message
    int index = 0;                  // the tool call's position in this step
    std::string id;                 // tool_start
    std::string name;               // tool_start
    std::int64_t input_tokens = -1; // usage; -1 when not said
    std::int64_t output_tokens = -1;
    std::string finish_reason; // finish: stop | length | tool-calls | content-filter | other
};

// Reads one provider's streamed reply.
class StreamReader {
public:
    virtual ~StreamReader() = default;
    virtual void feed(std::string_view bytes, std::vector<ProviderEvent>& out) = 0;
};

UpstreamRequest build_request(WireFormat format, const ModelRequest& request);
std::unique_ptr<StreamReader> make_reader(WireFormat format);

// A refused call as the interface shows it: "penwold-chat-error:" + JSON
// with `code` and the facts the provider gave. `header` reads the reply's
// headers (lower-case names).
std::string chat_error_text(const std::string& provider, const std::string& model, int status, const std::string& body,
                            const std::function<std::string(const std::string&)>& header);
// The payload for a failure of the service's own (no key, connection lost).
std::string chat_error_text(const nlohmann::json& payload);

// Cost estimate from the price table (per million tokens); 0 for a model
// without a price.
double estimated_cost(const std::map<std::string, ModelPrice>& prices, const std::string& model,
                      std::int64_t input_tokens, std::int64_t output_tokens);
// The built-in price table (US dollars per million tokens).
std::map<std::string, ModelPrice> default_prices();
// cheap | light | medium | heavy, from the cost, else from the tokens.
std::string cost_tier(double cost_usd, std::int64_t total_tokens);

} // namespace penwold::assistant
