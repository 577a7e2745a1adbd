#pragma once

// The clock and the service's timestamps.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace penwold::base {

// Injected wherever "now" matters, so tests control time.
using Clock = std::function<std::chrono::system_clock::time_point()>;

// ISO-8601 in UTC with milliseconds: 2026-03-01T09:30:00.250Z.
std::string format_timestamp(std::chrono::system_clock::time_point at);

// Reads an ISO-8601 date-time with seconds and a zone (Z or +hh:mm), with
// or without a fraction, as milliseconds since the epoch; none otherwise.
std::optional<std::int64_t> parse_timestamp(std::string_view text);

} // namespace penwold::base
