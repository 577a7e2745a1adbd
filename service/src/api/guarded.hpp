#pragma once

// A route handler that answers the refusals of reading and of the stores
// itself (400 naming the field, 404 for what the writer does not hold, ...);
// faults go on to the listener, which logs them.

#include "api/context.hpp"
#include "base/error.hpp"
#include "http/error_reply.hpp"

#include <utility>

namespace penwold::api {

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
