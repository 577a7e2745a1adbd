#pragma once

// GET and POST /api/v1/announcements: the signed-in writer's news list, and
// their read, dismiss and hide marks.

#include "api/context.hpp"
#include "news/announcements.hpp"

#include <memory>

namespace penwold::news {

void add_news_routes(api::ApiRouter& router, std::shared_ptr<AnnouncementStore> store);

} // namespace penwold::news
