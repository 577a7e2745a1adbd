#pragma once

#include <functional>
#include <utility>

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

// A Foreground made of one function, for wiring at start-up.
class CallbackForeground final : public Foreground {
public:
    explicit CallbackForeground(std::function<void()> bring_to_front) : bring_to_front_(std::move(bring_to_front)) {}
    void bring_main_window_to_front() override {
        if (bring_to_front_) bring_to_front_();
    }

private:
    std::function<void()> bring_to_front_;
};

} // namespace penwold::signin
