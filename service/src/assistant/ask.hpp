#pragma once

// The ask route: one question about the open document, answered through the
// same provider layer without tools, streamed as phases, partial answers and
// one AskResult; the exchange is kept in the project's reader thread.

#include "api/context.hpp"
#include "assistant/assistant.hpp"

#include <memory>

namespace penwold::assistant {

void add_ask_route(api::ApiRouter& router, std::shared_ptr<Services> services);

} // namespace penwold::assistant
