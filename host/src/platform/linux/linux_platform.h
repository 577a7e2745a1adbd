#pragma once

// The GTK3 + WebKit2GTK backend as the composition root sees it: one call
// that opens the display and builds the platform parts. No GTK header here.

#include "base/error_or.h"
#include "platform/platform.h"

namespace penwold::platform::linux_gtk {

// Opens the display (GTK takes its own options out of argc/argv) and names
// the program; an error when there is no display to open.
ErrorOr<Platform> start_platform(int& argc, char**& argv, const PlatformOptions&);

} // namespace penwold::platform::linux_gtk
