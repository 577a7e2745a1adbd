#pragma once

// The workspace routes: loading the workspace (all projects or one) and
// creating projects.

#include "api/context.hpp"
#include "store/workspace_store.hpp"

#include <nlohmann/json.hpp>

#include <memory>

namespace penwold::api {

void add_workspace_routes(ApiRouter& router, std::shared_ptr<store::WorkspaceStore> store);

// Records as the interface reads them (camelCase keys, every collection
// present). `with_content` adds `contentJson` and `contentText` to nodes.
nlohmann::json node_json(const store::DocumentRecord& node, bool with_content);
nlohmann::json project_json(const store::ProjectRecord& project, bool with_content);

} // namespace penwold::api
