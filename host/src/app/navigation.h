#pragma once

// Where a navigation of the main window may go. The window stays on the
// page's own origin; every other web address goes to the system browser, and
// anything else (files dropped on the window, data: pages) goes nowhere.

#include "base/url.h"

#include <string_view>

namespace penwold::app {

enum class NavigationKind {
    InWindow,  // a link, a form, a script, a dropped link: the frame itself would change
    NewWindow, // window.open, target=_blank, a middle or modified click
};

enum class NavigationVerdict {
    Load,        // follow it in the window
    OpenOutside, // keep the window where it is and give the URL to the browser
    Refuse,      // keep the window where it is, and do nothing else
};

// `page` is the URL the window was opened on.
NavigationVerdict decide_navigation(const Url& page, std::string_view target, NavigationKind kind);

} // namespace penwold::app
