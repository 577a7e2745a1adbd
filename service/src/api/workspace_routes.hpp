#pragma once

// The workspace routes: the workspace, projects, the tree, document bodies
// with their versions and pulse, the trash, settings and feedback.

#include "api/context.hpp"
#include "mail/smtp.hpp"
#include "store/workspace_store.hpp"

#include <nlohmann/json.hpp>

#include <memory>

namespace penwold::api {

// `mailer` delivers feedback by mail; without one (or unconfigured) feedback
// is only kept.
void add_workspace_routes(ApiRouter& router, std::shared_ptr<store::WorkspaceStore> store,
                          std::shared_ptr<mail::Mailer> mailer = nullptr);

// Records as the interface reads them (camelCase keys, every collection
// present). `with_content` adds `contentJson` and `contentText` to nodes.
nlohmann::json node_json(const store::DocumentRecord& node, bool with_content);
nlohmann::json project_json(const store::ProjectRecord& project, bool with_content);

} // namespace penwold::api
