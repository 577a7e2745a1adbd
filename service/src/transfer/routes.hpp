#pragma once

// The project archive over HTTP: `POST /api/v1/import/archive` (a ZIP in the
// archive layout becomes a new project of the writer) and
// `GET /api/v1/projects/{projectId}/export/archive` (the same layout back).

#include "api/context.hpp"
#include "http/form.hpp"
#include "http/message.hpp"
#include "store/workspace_store.hpp"
#include "transfer/project_archive.hpp"

#include <memory>

namespace penwold::transfer {

// The archive download of a project: `documentIds` (comma-separated) and
// `includeChildren` ("true" or "false") choose the scope. Also what the
// project export endpoint answers for the format "archive".
http::Response archive_export_reply(store::WorkspaceStore& store, const std::string& owner_id,
                                    const std::string& project_id, const http::Form& query);

void add_transfer_routes(api::ApiRouter& router, std::shared_ptr<store::WorkspaceStore> store, ArchiveLimits limits);

} // namespace penwold::transfer
