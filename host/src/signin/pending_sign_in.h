#pragma once

// The sign-in in progress, shared by the thread that begins a sign-in and the
// one that waits for it. Two slots, each behind its own lock; no code path
// holds both at once.

#include "base/error_or.h"
#include "signin/result_channel.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace penwold::signin {

inline constexpr std::string_view poisoned_text = "sign-in state poisoned";

// A value behind a lock. A body that throws while holding the lock leaves the
// value in an unknown state, so the slot refuses every later use.
template <typename T>
class GuardedSlot {
public:
    template <typename Body>
    auto with(Body&& body) {
        using R = std::invoke_result_t<Body, std::optional<T>&>;
        std::lock_guard lock(mutex_);
        if (poisoned_) return ErrorOr<R>(Error(std::string(poisoned_text)));
        try {
            if constexpr (std::is_void_v<R>) {
                body(value_);
                return ErrorOr<R>();
            } else {
                return ErrorOr<R>(body(value_));
            }
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

private:
    std::mutex mutex_;
    std::optional<T> value_;
    bool poisoned_{false};
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

struct PendingSignIn {
    // The receiving end of the latest listener's channel, until someone waits.
    GuardedSlot<ResultReceiver> waiting;
    // The stop flag of the latest listener.
    GuardedSlot<StopFlag> stop;
};

} // namespace penwold::signin
