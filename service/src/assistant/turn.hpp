#pragma once

// One assistant turn: the agent loop over the provider and the tools,
// written to the client as a stream of StreamChunks (server-sent events
// ending with `[DONE]`), and the conversation stored when it ends, also
// when it was stopped.

#include "assistant/assistant.hpp"
#include "assistant/tools.hpp"
#include "http/stream.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penwold::assistant {

struct TurnPlan {
    const ProviderInfo* provider = nullptr;
    std::string model;
    std::string api_key;
    std::string reasoning_effort = "default";
    std::string model_role = "writer"; // writer | guide
    ToolScope scope;
    std::string system;
    std::vector<std::string> used_context;
    nlohmann::json messages;              // the conversation as sent (checked)
    std::optional<std::string> thread_id; // none: a new conversation titled `new_title`
    std::string new_title;
    bool new_thread = false;
    int step_limit = 8;
    // The writer's research provider for `search_sources` (empty: none).
    std::string research_provider;
    std::string research_key;
    std::string feature = "quick_chat"; // the usage event's feature
    // The turn's `scan` field (null for a plain turn), the passage the
    // writer attached and the reply's language.
    nlohmann::json scan;
    std::optional<std::string> selected_text;
    std::string language = "auto";
};

boost::asio::awaitable<void> run_turn(std::shared_ptr<Services> services, std::shared_ptr<TurnPlan> plan,
                                      http::StreamWriter& out);

// The system text of a turn and its context labels: what the project gives
// at the context level (0 low, 1 medium, 2 high).
void add_context(TurnPlan& plan, const store::ProjectRecord& project, const std::optional<std::string>& selected,
                 int level, const std::string& language);

// The text of a ChatMessage (its text parts joined).
std::string message_text(const nlohmann::json& message);

} // namespace penwold::assistant
