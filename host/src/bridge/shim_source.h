#pragma once

#include <string_view>

namespace penwold::bridge {

// bridge_shim.js, compiled in at build time.
std::string_view shim_source();

// The shim as the window installs it: with this launch's frame key in place
// of its placeholder. The key is random per launch (new_frame_key), lives
// only inside the shim's closure in the top frame, and goes with every
// message; a subframe from another origin cannot read it.
std::string shim_with_frame_key(std::string_view key);
std::string new_frame_key();

inline constexpr std::string_view frame_key_placeholder = "@@PENWOLD_FRAME_KEY@@";

} // namespace penwold::bridge
