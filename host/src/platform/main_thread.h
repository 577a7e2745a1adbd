#pragma once

#include <functional>

namespace penwold::platform {

// Runs work on the thread that owns the event loop and the window.
class MainThread {
public:
    virtual ~MainThread() = default;
    // Callable from any thread; the task runs later on the main thread.
    virtual void post(std::function<void()> task) = 0;
};

} // namespace penwold::platform
