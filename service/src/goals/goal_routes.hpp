#pragma once

// The goal routes (saving and clearing a goal) and the project's writing
// history.

#include "api/context.hpp"
#include "goals/goal_store.hpp"

#include <memory>

namespace penwold::goals {

void add_goal_routes(api::ApiRouter& router, std::shared_ptr<GoalStore> store);

} // namespace penwold::goals
