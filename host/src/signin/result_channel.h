#pragma once

// A one-shot channel from a listener thread to the waiting command. The
// message is the redirect's query string or an error text. A sender that goes
// away without sending closes the channel, which the receiver sees at once.

#include "base/clock.h"
#include "base/error_or.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace penwold::signin {

using SignInResult = ErrorOr<std::string>;

namespace detail {

struct ChannelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<SignInResult> message;
    bool closed{false};
};

} // namespace detail

class ResultSender {
public:
    explicit ResultSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
    ResultSender(ResultSender&&) = default;
    ResultSender& operator=(ResultSender&&) = delete;
    ResultSender(const ResultSender&) = delete;
    ~ResultSender() { close(); }

    // Only the first message counts; the channel is closed afterwards.
    void send(SignInResult result) {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->closed && !state_->message) state_->message.emplace(std::move(result));
            state_->closed = true;
        }
        state_->changed.notify_all();
    }

    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
        }
        state_->changed.notify_all();
    }

private:
    std::shared_ptr<detail::ChannelState> state_;
};

class ResultReceiver {
public:
    explicit ResultReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
    ResultReceiver(ResultReceiver&&) = default;
    ResultReceiver& operator=(ResultReceiver&&) = default;
    ResultReceiver(const ResultReceiver&) = delete;

    // Waits for the message until `deadline` on `clock`. The clock is looked
    // at every `poll`, so a clock moved by hand is noticed within one poll.
    // Nothing when the deadline passes or the channel closes empty.
    std::optional<SignInResult> wait(const Clock& clock, Clock::TimePoint deadline, std::chrono::milliseconds poll) {
        std::unique_lock lock(state_->mutex);
        while (true) {
            if (state_->message) return std::move(state_->message);
            if (state_->closed || clock.now() >= deadline) return std::nullopt;
            state_->changed.wait_for(lock, poll);
        }
    }

private:
    std::shared_ptr<detail::ChannelState> state_;
};

inline std::pair<ResultSender, ResultReceiver> make_result_channel() {
    auto state = std::make_shared<detail::ChannelState>();
    return {ResultSender(state), ResultReceiver(state)};
}

} // namespace penwold::signin
