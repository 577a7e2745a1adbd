#pragma once

// The local page server: serves the built-in files over HTTP on 127.0.0.1 so
// the page has an ordinary http origin that stays the same between launches.

#include "base/error_or.h"
#include "page_server/file_table.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::page_server {

inline const std::vector<std::uint16_t> preferred_ports{5274, 5275, 5276, 5277};

inline constexpr std::string_view busy_ports_warning =
        "every preferred port is busy; falling back to an ephemeral one. This launch gets a fresh origin, "
        "so the sign-in will not be remembered.";

enum class LogLevel { Info, Warn };
using LogSink = std::function<void(LogLevel, std::string_view)>;

struct Options {
    const FileTable* files{nullptr};
    std::vector<std::uint16_t> ports{preferred_ports};
    // Sent as Content-Security-Policy with every response; empty sends none.
    std::string content_security_policy;
    LogSink log;

    // Only the web view is expected, with a handful of connections; anything
    // beyond this waits in the kernel's queue until one closes.
    std::size_t max_connections{64};
    // A connection that sends nothing for this long is closed.
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(75)};
    // From a request's first byte, its head and any body must be in by then.
    std::chrono::milliseconds header_timeout{std::chrono::seconds(10)};
    // An answer the client does not take within this is dropped.
    std::chrono::milliseconds write_timeout{std::chrono::seconds(60)};
    // Page requests carry no body; a bigger one is refused (413).
    std::size_t body_limit{64 * 1024};
    // At most one log line per this interval about failing accepts.
    std::chrono::milliseconds accept_error_log_interval{std::chrono::seconds(10)};
};

class PageServer {
public:
    // Binds, logs, starts the serving thread and returns the running server.
    static ErrorOr<std::unique_ptr<PageServer>> start(Options);
    ~PageServer();

    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    std::uint16_t port() const;
    // Connections accepted and not yet closed.
    std::size_t open_connections() const;
    void stop();

    struct State;

private:
    explicit PageServer(std::unique_ptr<State>);
    std::unique_ptr<State> state_;
};

} // namespace penwold::page_server
