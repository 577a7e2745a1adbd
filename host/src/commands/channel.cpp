/*
 * Sends channel messages to the page as script calls, each with the next number from a counter
 * that copies of a channel share. The end marker takes a number too, so its place after the
 * messages is known.
 */
#include "commands/channel.h"

#include <charconv>

namespace penwold::commands {

std::optional<std::uint64_t> Channel::parse_marker(std::string_view text) {
    if (!text.starts_with(channel_marker_prefix)) return std::nullopt;
    text.remove_prefix(channel_marker_prefix.size());
    std::uint64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // "__CHANNEL__:12" gives 12, while "__CHANNEL__:12x" is refused because parsing stops before
    // the end.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return id;
}

void Channel::send(const Json& message) {
    post(Json{{"index", next_index_->fetch_add(1)}, {"message", message}});
}

void Channel::end() {
    post(Json{{"index", next_index_->fetch_add(1)}, {"end", true}});
}

void Channel::post(const Json& payload) {
    if (!sink_) return;
    sink_->run_script("window.__PENWOLD__ && window.__PENWOLD__.__channelMessage(" + std::to_string(id_) + "," +
                      payload.dump(-1, ' ', true, Json::error_handler_t::replace) + ")");
}

} // namespace penwold::commands
