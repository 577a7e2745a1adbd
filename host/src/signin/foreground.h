#pragma once

namespace penwold::signin {

// What the listener asks of the platform once the browser's redirect has
// arrived: bring the main window back in front of the browser. Called from the
// listener's thread; an implementation posts the work to the main thread and
// ignores whatever fails there.
class Foreground {
public:
    virtual ~Foreground() = default;
    // Un-minimise the main window, show it and give it the focus.
    virtual void bring_main_window_to_front() = 0;
};

} // namespace penwold::signin
