#pragma once

// Page subscriptions to host events. A listener is a page callback id with a
// target (any window, or the window with a given label); emitting an event
// runs the callback of every matching listener in the page.

#include "commands/page_sink.h"
#include "commands/reply.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace penwold::commands {

class EventBus {
public:
    explicit EventBus(std::shared_ptr<PageSink> page) : page_(std::move(page)) {}

    // `target` is "*" (or empty) for any window, otherwise a window label.
    std::uint64_t listen(std::string event, std::string target, std::uint64_t callback_id);
    void unlisten(const std::string& event, std::uint64_t event_id);

    // Sends `payload` to the listeners of `event` whose target matches the
    // window `window_label`.
    void emit(const std::string& event, const std::string& window_label, const Json& payload);

    std::size_t listener_count() const;

private:
    struct Listener {
        std::uint64_t id;
        std::string event;
        std::string target;
        std::uint64_t callback_id;
    };

    mutable std::mutex mutex_;
    std::shared_ptr<PageSink> page_;
    std::vector<Listener> listeners_;
    std::uint64_t next_id_{1};
};

} // namespace penwold::commands
