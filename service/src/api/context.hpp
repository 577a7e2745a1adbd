#pragma once

// What an `/api/v1/` handler gets: the request, its split target, and the
// account the bearer token belongs to (the router only runs after it was
// checked).

#include "http/message.hpp"
#include "http/router.hpp"

#include <string>

namespace penwold::api {

struct ApiContext {
    const http::Request& request;
    http::Target target;
    std::string user_id;
    // The connection's peer; a handler that streams its reply needs it.
    const http::Peer* peer = nullptr;
};

using ApiRouter = http::Router<ApiContext>;

} // namespace penwold::api
