#pragma once

// Service log lines go to standard error, one per line, so standard output
// carries only the "listening on" line that supervisors and tests read.

#include <string_view>

namespace penwold::log {

void info(std::string_view line);
void warn(std::string_view line);
void error(std::string_view line);

} // namespace penwold::log
