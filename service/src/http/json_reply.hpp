#pragma once

// JSON replies and the error shape every `/api/v1/` route shares:
// {"error": "<what went wrong>"} plus, for bad input, "field".

#include "http/message.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace penwold::http {

Response json_reply(Status status, const nlohmann::json& body);
// A reply whose body is JSON text already written (http::JsonWriter).
Response json_text_reply(Status status, std::string body);
Response json_error(Status status, std::string_view message);
Response json_field_error(std::string_view field, std::string_view message);
Response text_reply(Status status, std::string_view text, std::string_view content_type = "text/plain; charset=utf-8");

} // namespace penwold::http
