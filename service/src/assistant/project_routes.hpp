#pragma once

// The assistant's project routes: source search through the writer's
// research provider, the proposals the writer accepts (checklist item,
// source, new document or folder, charter rule) and the usage estimate.

#include "api/context.hpp"
#include "assistant/assistant.hpp"

#include <memory>

namespace penwold::assistant {

void add_project_routes(api::ApiRouter& router, std::shared_ptr<Services> services);

} // namespace penwold::assistant
