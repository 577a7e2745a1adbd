#pragma once

// The story bible's routes: creating, saving, deleting, merging and ordering
// cards, their evidence and their profile documents.

#include "api/context.hpp"
#include "bible/card_store.hpp"

#include <memory>

namespace penwold::bible {

void add_card_routes(api::ApiRouter& router, std::shared_ptr<CardStore> store);

} // namespace penwold::bible
