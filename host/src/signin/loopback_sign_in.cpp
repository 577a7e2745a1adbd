/*
 * Each new sign-in flags the previous listener to stop, binds a callback port, starts a listener
 * thread and leaves that listener's receiver and stop flag in `pending`. Waiting takes the
 * receiver out of its slot and blocks on it until the thread sends a message, the channel closes
 * or the deadline passes. The owner and its handles share one `Shared` object, so a handle still
 * works after the owner is gone, but by then `shut_down` has run and new listeners are refused.
 */
#include "signin/loopback_sign_in.h"

#include "log/log.h"
#include "signin/listener.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace penwold::signin {

namespace {

// One listener thread with its two flags: `stop` is set from outside to end it, `finished` is set
// by the thread itself as its last act.
struct Running {
    std::thread thread;
    StopFlag stop;
    std::shared_ptr<std::atomic<bool>> finished;
};

} // namespace

class LoopbackSignIn::Shared {
public:
    Shared(Foreground* foreground, Options options) : foreground(foreground), options(std::move(options)) {}

    ErrorOr<std::uint16_t> begin_sign_in();
    ErrorOr<std::string> await_sign_in();
    void shut_down();

    Foreground* const foreground;
    const Options options;
    PendingSignIn pending;

private:
    void reap_finished_listeners();

    // Listener threads, so that none outlives the host's sign-in. Locked on
    // its own, never while a slot of `pending` is held.
    std::mutex running_mutex_;
    std::vector<Running> running_;
    bool shut_down_{false};
};

namespace {

// Fills the clock and the log once, so that the code below can call both without testing for null.
Options with_defaults(Options options) {
    if (!options.clock) options.clock = std::make_shared<SteadyClock>();
    if (!options.log) options.log = [](std::string_view line) { log::info(line); };
    return options;
}

} // namespace

LoopbackSignIn::LoopbackSignIn(Foreground* foreground, Options options)
    : shared_(std::make_shared<Shared>(foreground, with_defaults(std::move(options)))) {}

LoopbackSignIn::~LoopbackSignIn() {
    shared_->shut_down();
}

void LoopbackSignIn::shut_down() {
    shared_->shut_down();
}

PendingSignIn& LoopbackSignIn::pending() {
    return shared_->pending;
}

ErrorOr<std::uint16_t> LoopbackSignIn::Handle::begin_sign_in() const {
    return shared_->begin_sign_in();
}

ErrorOr<std::string> LoopbackSignIn::Handle::await_sign_in() const {
    return shared_->await_sign_in();
}

void LoopbackSignIn::Shared::shut_down() {
    std::vector<Running> running;
    {
        std::lock_guard lock(running_mutex_);
        shut_down_ = true;
        running.swap(running_);
    }
    // Every flag is raised before the first join, so the listeners wind down together instead of
    // one poll interval after another. The list was swapped out, so these joins run without
    // `running_mutex_`, and a second call finds nothing left to join.
    for (auto& listener : running) listener.stop->store(true);
    for (auto& listener : running) {
        if (listener.thread.joinable()) listener.thread.join();
    }
}

void LoopbackSignIn::Shared::reap_finished_listeners() {
    std::lock_guard lock(running_mutex_);
    std::erase_if(running_, [](Running& listener) {
        if (!listener.finished->load()) return false;
        // The join comes before the entry is erased, because destroying a joinable `std::thread`
        // ends the process. It is short, since `finished` is set only after `run_listener` has
        // returned.
        listener.thread.join();
        return true;
    });
}

ErrorOr<std::uint16_t> LoopbackSignIn::Shared::begin_sign_in() {
    // Stop the previous listener. A stop slot nobody can use any more leaves
    // that listener to its own deadline.
    (void)pending.stop.with([](std::optional<StopFlag>& slot) {
        if (slot) {
            (*slot)->store(true);
            slot.reset();
        }
    });
    reap_finished_listeners();

    // The previous listener has been told to stop but not waited for, so it may still hold its
    // port. With 5280 still taken, the new one lands on 5281.
    auto socket = TRY(listen_on_first_free(options.ports));
    auto port = TRY(bound_port(*socket));

    auto [sender, receiver] = make_result_channel();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);

    ListenerSettings settings{
            .port = port,
            .poll_interval = options.poll_interval,
            .receive_timeout = options.receive_timeout,
            .timeout = options.listener_timeout,
            .clock = options.clock,
            .stop = stop,
            .foreground = foreground,
            .log = options.log,
    };
    {
        std::lock_guard lock(running_mutex_);
        // Tested under the lock that also guards the insertion, so a listener is either refused
        // here or already in the list that `shut_down` takes.
        if (shut_down_) return Error("the sign-in is closed: the host is shutting down");
        try {
            std::thread thread([socket = std::move(socket), sender = std::move(sender), settings = std::move(settings),
                                finished]() mutable {
                run_listener(std::move(socket), std::move(sender), std::move(settings));
                finished->store(true);
            });
            running_.push_back(Running{std::move(thread), stop, finished});
        } catch (const std::exception& failure) {
            return Error(failure.what());
        }
    }

    // Runs after `running_mutex_` is released, and fills one slot after the other. An older
    // receiver nobody waited on is replaced.
    auto placed = pending.waiting.with([&](std::optional<ResultReceiver>& slot) { slot.emplace(std::move(receiver)); });
    if (!placed.is_error()) placed = pending.stop.with([&](std::optional<StopFlag>& slot) { slot = stop; });
    if (placed.is_error()) {
        // Nobody could ever stop or hear this listener: end it now.
        stop->store(true);
        return placed.release_error();
    }

    options.log("sign-in listener on 127.0.0.1:" + std::to_string(port));
    return port;
}

ErrorOr<std::string> LoopbackSignIn::Shared::await_sign_in() {
    auto taken = TRY(pending.waiting.with([](std::optional<ResultReceiver>& slot) {
        std::optional<ResultReceiver> receiver = std::move(slot);
        // Moving from an optional leaves it engaged, so the reset is what makes a second wait find
        // the slot empty.
        slot.reset();
        return receiver;
    }));
    if (!taken) return Error(std::string(no_sign_in_waiting_text));

    try {
        auto deadline = options.clock->now() + options.await_timeout;
        auto message = taken->wait(*options.clock, deadline, options.poll_interval);
        // Empty means the deadline passed or the channel closed without a message. A message may
        // itself be an error, which the return below passes on unchanged.
        if (!message) return Error(std::string(not_completed_text));
        return std::move(*message);
    } catch (const std::exception& failure) {
        return Error(failure.what());
    }
}

} // namespace penwold::signin
