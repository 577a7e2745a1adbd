#pragma once

// What the assistant's routes share: reading and checking request bodies
// and queries, the writer's project, and the model a request asks for.

#include "api/context.hpp"
#include "assistant/assistant.hpp"
#include "base/error.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace penwold::assistant {

base::Error bad_field(std::string field, const std::string& message);
// The body as a JSON object (an empty body is an empty object).
nlohmann::json object_body(const api::ApiContext& ctx);
std::optional<std::string> optional_text(const nlohmann::json& body, const char* name);
// Text that, when present, is not empty.
std::optional<std::string> optional_id(const nlohmann::json& body, const char* name);
bool flag(const nlohmann::json& body, const char* name);
// Cuts at a UTF-8 character boundary.
std::string cut(const std::string& text, std::size_t bytes);

// The writer's project, or a not_found Error.
store::ProjectRecord load_project(Services& s, const std::string& owner, const std::string& project_id,
                                  bool with_content);
// The project for a turn: its tree and cards, with the text of the brief and
// of the open document only (a turn never needs every chapter up front).
store::ProjectRecord load_turn_project(Services& s, const std::string& owner, const std::string& project_id,
                                       const std::optional<std::string>& open_document_id);
std::optional<std::string> optional_query(const api::ApiContext& ctx, const char* name);
std::string required_query(const api::ApiContext& ctx, const char* name);

struct ModelChoice {
    const ProviderInfo* provider = nullptr;
    std::string model;
    std::string api_key; // trimmed
    std::string reasoning_effort = "default";
    std::string model_role = "writer"; // writer | guide
};

// The provider, model and key of a ProviderConfig (`config`, may be null):
// the writer's own key, else the operator's guide model; without either, a
// bad_input Error at `config`. The key is never part of an error.
ModelChoice choose_model(const Services& s, const nlohmann::json& config);

} // namespace penwold::assistant
