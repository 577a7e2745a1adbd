#pragma once

// The assistant's routes: the chat turn (a streamed reply), the saved
// conversations (load, list, search, rename, delete, branch) and the
// guide's status.

#include "api/context.hpp"
#include "assistant/assistant.hpp"

#include <memory>

namespace penwold::assistant {

void add_assistant_routes(api::ApiRouter& router, std::shared_ptr<Services> services);

} // namespace penwold::assistant
