#pragma once

// Where the sign-in reads the time. Production uses the steady clock; tests
// hand in one they move by hand, so no test ever waits out a real deadline.

#include <chrono>

namespace penwold::signin {

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

} // namespace penwold::signin
