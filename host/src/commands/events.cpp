/*
 * Keeps the page's subscriptions in a list under a mutex and turns an event into one script call
 * per matching listener, in the order they subscribed. An empty target is stored as "*", so
 * matching has one spelling for any window.
 */
#include "commands/events.h"

#include <algorithm>

namespace penwold::commands {

std::uint64_t EventBus::listen(std::string event, std::string target, std::uint64_t callback_id) {
    std::lock_guard lock(mutex_);
    auto id = next_id_++;
    listeners_.push_back(Listener{id, std::move(event), target.empty() ? "*" : std::move(target), callback_id});
    return id;
}

void EventBus::unlisten(const std::string& event, std::uint64_t event_id) {
    std::lock_guard lock(mutex_);
    // Both the id and the event name must match; otherwise nothing is removed and no error is
    // raised.
    std::erase_if(listeners_,
                  [&](const Listener& listener) { return listener.id == event_id && listener.event == event; });
}

void EventBus::emit(const std::string& event, const std::string& window_label, const Json& payload) {
    // Scripts are collected under the lock and run after it is released, so a sink that calls back
    // into the bus cannot deadlock on the mutex.
    std::vector<std::string> scripts;
    {
        std::lock_guard lock(mutex_);
        for (const auto& listener : listeners_) {
            if (listener.event != event || (listener.target != "*" && listener.target != window_label)) continue;
            Json message{{"event", event}, {"id", listener.id}, {"payload", payload}};
            // Invalid UTF-8 in the payload is replaced instead of making dump throw, and the
            // output is plain ASCII.
            scripts.push_back("window.__PENWOLD__ && window.__PENWOLD__.__runCallback(" +
                              std::to_string(listener.callback_id) + "," +
                              message.dump(-1, ' ', true, Json::error_handler_t::replace) + ")");
        }
    }
    if (!page_) return;
    for (auto& script : scripts) page_->run_script(std::move(script));
}

std::size_t EventBus::listener_count() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

} // namespace penwold::commands
