#pragma once

// The checklist routes: adding an item to a project, editing it (title, note
// and category together, or the state alone) and deleting it.

#include "api/context.hpp"
#include "checklist/checklist_store.hpp"

#include <memory>

namespace penwold::checklist {

void add_checklist_routes(api::ApiRouter& router, std::shared_ptr<ChecklistStore> store);

} // namespace penwold::checklist
