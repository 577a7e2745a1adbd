#pragma once

// The assistant's tools over the writer's own project. Every read goes
// through the workspace store with the writer's account and the turn's
// project, so a tool never sees another account's documents.

#include "assistant/providers.hpp"
#include "bible/card_store.hpp"
#include "store/workspace_store.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace penwold::assistant {

enum class ToolKind {
    read,     // runs at once (or after the writer allowed it)
    proposal, // ends the turn as a proposal the writer answers
};

struct ToolInfo {
    std::string name;
    ToolKind kind;
    std::string description;
    nlohmann::json parameters;
};

// The tools offered to the model, in a fixed order.
const std::vector<ToolInfo>& tool_table();
const ToolInfo* find_tool(const std::string& name);
std::vector<ToolSpec> tool_specs();

struct ToolScope {
    std::string owner_id;
    std::string project_id;
    std::optional<std::string> open_document_id;
};

// Whether the call needs the writer's approval first: reading a document
// other than the open one, and searching the web.
bool needs_approval(const std::string& tool, const nlohmann::json& input, const ToolScope& scope);

// Runs a read tool; throws a bad_input or not_found Error (its message goes
// to the model and the interface as the tool's error).
nlohmann::json run_tool(store::WorkspaceStore& store, const ToolScope& scope, const std::string& tool,
                        const nlohmann::json& input);

// Saves a source the model found into the project's Sources (marked as the
// assistant's); its id and title.
nlohmann::json save_source(bible::CardStore& cards, const ToolScope& scope, const nlohmann::json& input);

// A bibliography entry's fields from a research request and one of its
// results (the `source` suggestion and `save_source`).
bible::Fields source_fields(const nlohmann::json& request, const nlohmann::json& result,
                            const std::optional<std::string>& document_id);

} // namespace penwold::assistant
