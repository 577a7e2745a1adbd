#pragma once

// The scan's routes: the read estimate, the advanced-reading status and the
// writer's notes (annotations).

#include "api/context.hpp"
#include "scan/scan_turn.hpp"

#include <memory>

namespace penwold::scan {

void add_scan_routes(api::ApiRouter& router, std::shared_ptr<ScanServices> services);

// Words and characters (code points) of a text, as the estimate counts them.
std::int64_t word_count(std::string_view text);
std::int64_t character_count(std::string_view text);

} // namespace penwold::scan
