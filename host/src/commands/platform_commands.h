#pragma once

// The platform commands the page uses: the HTTP client, the URL opener,
// saving exports, events, the log line, process restart and the window drag helpers.

#include "base/error_or.h"
#include "commands/events.h"
#include "commands/http_client.h"
#include "commands/registry.h"
#include "commands/save_export.h"
#include "commands/url_opener.h"

#include <functional>
#include <string_view>

namespace penwold::commands {

struct PlatformServices {
    HttpClient* http{nullptr};
    commands::UrlOpener* opener{nullptr};
    // The save panel of save_export.
    SavePanel* save_panel{nullptr};
    EventBus* events{nullptr};
    std::function<ErrorOr<void>()> restart;
    // Act on the calling window.
    std::function<void(std::string_view window_label)> start_drag;
    std::function<void(std::string_view window_label)> toggle_maximize;
};

ErrorOr<void> register_platform_commands(Registry&, const PlatformServices&);

// The text written for a log_line invocation (exposed for tests).
std::string format_page_log_line(const std::string& message, const std::optional<std::string>& location,
                                 const std::optional<std::string>& file, const std::optional<std::int64_t>& line,
                                 const std::optional<Json>& key_values);

} // namespace penwold::commands
