#pragma once

// Small pieces every JSON route of `/api/v1/` uses: reading the body as an
// object, naming a bad field, the `{"ok": true}` reply, and the wrapper that
// turns an expected failure (bad input, not found, conflict) into its reply
// while faults go on to the application's handler.

#include "api/context.hpp"
#include "base/error.hpp"
#include "http/error_reply.hpp"
#include "http/json_reply.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace penwold::api {

inline base::Error bad_field(std::string field, const std::string& message) {
    return base::Error(base::ErrorKind::bad_input, message).at(std::move(field));
}

// The body as a JSON object; an empty body is an empty object.
inline nlohmann::json object_body(const ApiContext& ctx) {
    if (ctx.request.body().empty()) return nlohmann::json::object();
    nlohmann::json body = nlohmann::json::parse(ctx.request.body(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw bad_field("body", "must be a JSON object");
    return body;
}

// The member, or null when the body has none.
inline const nlohmann::json* member(const nlohmann::json& body, const char* name) {
    auto it = body.find(name);
    return it == body.end() ? nullptr : &*it;
}

inline http::Response ok_reply(nlohmann::json body = nlohmann::json::object()) {
    if (body.empty()) body = {{"ok", true}};
    return http::json_reply(http::Status::ok, body);
}

template <class Handler>
ApiRouter::Handler guarded(Handler handler) {
    return [handler = std::move(handler)](ApiContext& ctx, const http::PathParams& params) -> http::Response {
        try {
            return handler(ctx, params);
        } catch (const base::Error& error) {
            if (http::is_fault(error.kind())) throw;
            return http::error_reply(error);
        }
    };
}

} // namespace penwold::api
