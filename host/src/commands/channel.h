#pragma once

// The host end of a page channel: numbered messages, then an end marker.
// In the arguments a channel travels as the text "__CHANNEL__:<callback id>".

#include "commands/page_sink.h"
#include "commands/reply.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

namespace penwold::commands {

inline constexpr std::string_view channel_marker_prefix = "__CHANNEL__:";

class Channel {
public:
    Channel(std::uint64_t callback_id, std::shared_ptr<PageSink> sink)
        : id_(callback_id), sink_(std::move(sink)), next_index_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

    static std::optional<std::uint64_t> parse_marker(std::string_view text);

    std::uint64_t id() const { return id_; }
    void send(const Json& message);
    void end();

private:
    void post(const Json& payload);

    std::uint64_t id_;
    std::shared_ptr<PageSink> sink_;
    std::shared_ptr<std::atomic<std::uint64_t>> next_index_;
};

} // namespace penwold::commands
