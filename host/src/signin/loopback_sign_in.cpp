#include "signin/loopback_sign_in.h"

#include "log/log.h"
#include "signin/listener.h"

#include <exception>

namespace penwold::signin {

LoopbackSignIn::LoopbackSignIn(Foreground* foreground, Options options)
    : foreground_(foreground)
    , options_(std::move(options))
{
    if (!options_.clock)
        options_.clock = std::make_shared<SteadyClock>();
    if (!options_.log)
        options_.log = [](std::string_view line) { log::info(line); };
}

LoopbackSignIn::~LoopbackSignIn()
{
    std::vector<Running> running;
    {
        std::lock_guard lock(running_mutex_);
        running.swap(running_);
    }
    for (auto& listener : running)
        listener.stop->store(true);
    for (auto& listener : running) {
        if (listener.thread.joinable())
            listener.thread.join();
    }
}

void LoopbackSignIn::reap_finished_listeners()
{
    std::lock_guard lock(running_mutex_);
    std::erase_if(running_, [](Running& listener) {
        if (!listener.finished->load())
            return false;
        listener.thread.join();
        return true;
    });
}

ErrorOr<std::uint16_t> LoopbackSignIn::begin_sign_in()
{
    // Stop the previous listener. A stop slot nobody can use any more leaves
    // that listener to its own deadline.
    (void)pending_.stop.with([](std::optional<StopFlag>& slot) {
        if (slot) {
            (*slot)->store(true);
            slot.reset();
        }
    });
    reap_finished_listeners();

    auto socket = TRY(listen_on_first_free(options_.ports));
    auto port = TRY(bound_port(*socket));

    auto [sender, receiver] = make_result_channel();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);

    ListenerSettings settings {
        .port = port,
        .poll_interval = options_.poll_interval,
        .receive_timeout = options_.receive_timeout,
        .timeout = options_.listener_timeout,
        .clock = options_.clock,
        .stop = stop,
        .foreground = foreground_,
        .log = options_.log,
    };
    std::thread thread;
    try {
        thread = std::thread([socket = std::move(socket), sender = std::move(sender), settings = std::move(settings),
                                 finished]() mutable {
            run_listener(std::move(socket), std::move(sender), std::move(settings));
            finished->store(true);
        });
    } catch (const std::exception& failure) {
        return Error(failure.what());
    }
    {
        std::lock_guard lock(running_mutex_);
        running_.push_back(Running { std::move(thread), stop, finished });
    }

    auto placed = pending_.waiting.with([&](std::optional<ResultReceiver>& slot) { slot.emplace(std::move(receiver)); });
    if (!placed.is_error())
        placed = pending_.stop.with([&](std::optional<StopFlag>& slot) { slot = stop; });
    if (placed.is_error()) {
        // Nobody could ever stop or hear this listener: end it now.
        stop->store(true);
        return placed.release_error();
    }

    options_.log("sign-in listener on 127.0.0.1:" + std::to_string(port));
    return port;
}

ErrorOr<std::string> LoopbackSignIn::await_sign_in()
{
    auto taken = TRY(pending_.waiting.with([](std::optional<ResultReceiver>& slot) {
        std::optional<ResultReceiver> receiver = std::move(slot);
        slot.reset();
        return receiver;
    }));
    if (!taken)
        return Error(std::string(no_sign_in_waiting_text));

    try {
        auto deadline = options_.clock->now() + options_.await_timeout;
        auto message = taken->wait(*options_.clock, deadline, options_.poll_interval);
        if (!message)
            return Error(std::string(not_completed_text));
        return std::move(*message);
    } catch (const std::exception& failure) {
        return Error(failure.what());
    }
}

} // namespace penwold::signin
