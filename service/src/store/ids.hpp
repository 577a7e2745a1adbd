#pragma once

// Identifiers and timestamps as the workspace records carry them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <functional>
#include <string>

namespace penwold::store {

// 16 random bytes from libsodium, Base64url without padding (22 characters).
std::string random_id();

// ISO-8601 in UTC with milliseconds: 2026-03-01T09:30:00.250Z.
std::string format_timestamp(std::chrono::system_clock::time_point at);

// Reads an ISO-8601 date-time with seconds and a zone (Z or +hh:mm), with
// or without a fraction, as milliseconds since the epoch; none otherwise.
std::optional<std::int64_t> parse_timestamp(std::string_view text);

// Injected wherever "now" matters, so tests control time.
using Clock = std::function<std::chrono::system_clock::time_point()>;

} // namespace penwold::store
