#pragma once

// Where the host reads the time. Production uses the steady clock; tests
// hand in one they move by hand, so no test ever waits out a real deadline.

#include <chrono>
#include <cstdint>

namespace penwold {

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

// The wall clock, in microseconds since the Unix epoch.
inline std::int64_t unix_time_micros() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

} // namespace penwold
