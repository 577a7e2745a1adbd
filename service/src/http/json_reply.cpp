/*
 * Builds complete replies, with the body set before prepare_payload(), which derives
 * Content-Length from it.
 */
#include "http/json_reply.hpp"
#include "http/strings.hpp"

namespace penwold::http {

// Writes the JSON on one line (indent -1) and leaves non-ASCII characters unescaped.
Response json_reply(Status status, const nlohmann::json& body) {
    Response res{status, 11};
    res.set(beast_http::field::content_type, "application/json");
    res.set(beast_http::field::cache_control, "no-store");
    // Invalid UTF-8 from storage never aborts a reply; it is replaced.
    res.body() = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    res.prepare_payload();
    return res;
}

// The body is sent as given, without a check that it is JSON, so the caller must pass finished,
// valid text.
Response json_text_reply(Status status, std::string body) {
    Response res{status, 11};
    res.set(beast_http::field::content_type, "application/json");
    res.set(beast_http::field::cache_control, "no-store");
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
}

// Unlike the JSON replies, this one sets no Cache-Control.
Response text_reply(Status status, std::string_view text, std::string_view content_type) {
    Response res{status, 11};
    res.set(beast_http::field::content_type, to_beast(content_type));
    res.body() = std::string(text);
    res.prepare_payload();
    return res;
}

} // namespace penwold::http
