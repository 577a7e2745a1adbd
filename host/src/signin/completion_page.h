#pragma once

#include <string_view>

namespace penwold::signin {

// The page the browser shows once the redirect has reached the listener:
// self-contained (no outside resources), light and dark, and it tries to
// close its own tab.
std::string_view completion_page();

} // namespace penwold::signin
