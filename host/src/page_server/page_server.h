#pragma once

// The local page server: serves the built-in files over HTTP on 127.0.0.1 so
// the page has an ordinary http origin that stays the same between launches.

#include "base/error_or.h"
#include "page_server/file_table.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::page_server {

inline const std::vector<std::uint16_t> preferred_ports { 5274, 5275, 5276, 5277 };

inline constexpr std::string_view busy_ports_warning =
    "every preferred port is busy; falling back to an ephemeral one. This launch gets a fresh origin, "
    "so the sign-in will not be remembered.";

enum class LogLevel { Info, Warn };
using LogSink = std::function<void(LogLevel, std::string_view)>;

struct Options {
    const FileTable* files { nullptr };
    std::vector<std::uint16_t> ports { preferred_ports };
    // Sent as Content-Security-Policy with every response; empty sends none.
    std::string content_security_policy;
    LogSink log;
};

class PageServer {
public:
    // Binds, logs, starts the serving thread and returns the running server.
    static ErrorOr<std::unique_ptr<PageServer>> start(Options);
    ~PageServer();

    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    std::uint16_t port() const;
    void stop();

    struct State;

private:
    explicit PageServer(std::unique_ptr<State>);
    std::unique_ptr<State> state_;
};

} // namespace penwold::page_server
