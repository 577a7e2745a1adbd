#pragma once

// The listener itself: a listening socket on 127.0.0.1 and the thread that
// answers on it until a redirect arrives, its stop flag is set or its
// deadline passes.

#include "base/clock.h"
#include "base/error_or.h"
#include "signin/foreground.h"
#include "signin/result_channel.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::signin {

// The query string a request target carries when it completes the sign-in:
// everything after the first `?`, untouched, provided it holds `code=` or
// `error=`. Nothing for any other target.
std::optional<std::string> completing_query(std::string_view target);

// "no callback port is free. Penwold needs one of [5280, 5281] to receive ..."
std::string no_free_port_text(const std::vector<std::uint16_t>& ports, std::string_view last_error);

class BoundSocket;

struct BoundSocketDeleter {
    void operator()(BoundSocket*) const;
};
using BoundSocketHandle = std::unique_ptr<BoundSocket, BoundSocketDeleter>;

// Binds and listens on the first port of `ports` that is free.
ErrorOr<BoundSocketHandle> listen_on_first_free(const std::vector<std::uint16_t>& ports);

// The port the socket is bound to, read back from the socket.
ErrorOr<std::uint16_t> bound_port(const BoundSocket&);

struct ListenerSettings {
    std::uint16_t port{0};
    std::chrono::milliseconds poll_interval;
    std::chrono::milliseconds receive_timeout;
    std::chrono::milliseconds timeout;
    std::shared_ptr<const Clock> clock;
    std::shared_ptr<std::atomic<bool>> stop;
    Foreground* foreground{nullptr};
    std::function<void(std::string_view)> log;
};

// Runs on the listener's own thread until the listener ends. The socket is
// closed before the channel, so a waiter that sees the channel close can count
// on the port being free.
void run_listener(BoundSocketHandle socket, ResultSender sender, ListenerSettings settings);

} // namespace penwold::signin
