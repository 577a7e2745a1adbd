#pragma once

// JSON and plain-text replies. Errors are answered by http/error_reply.hpp.

#include "http/message.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace penwold::http {

Response json_reply(Status status, const nlohmann::json& body);
// A reply whose body is JSON text already written (http::JsonWriter).
Response json_text_reply(Status status, std::string body);
Response text_reply(Status status, std::string_view text, std::string_view content_type = "text/plain; charset=utf-8");

} // namespace penwold::http
