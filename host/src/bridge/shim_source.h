#pragma once

#include <string_view>

namespace penwold::bridge {

// bridge_shim.js, compiled in at build time.
std::string_view shim_source();

} // namespace penwold::bridge
