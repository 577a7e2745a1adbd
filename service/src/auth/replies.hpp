#pragma once

// How the authorization server answers: its replies (pages, OAuth JSON,
// redirects), how a failure (base::Error) looks on each of its two
// surfaces, and the route table's context and handler wrapper.
//
// Endpoint groups fail by throwing base::Error. On the JSON surface (the
// OAuth endpoints) an error is {"error": <code>, "error_description":
// <message>}, the code being the error's own or "invalid_request"; on the
// page surface (the sign-in and account pages) it is a short page. The
// status comes from http::status_of either way. Faults answer 503 and are
// logged.

#include "base/error.hpp"
#include "http/form.hpp"
#include "http/message.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace penwold::auth {

class ServerState;

struct AuthContext {
    const http::Request& request;
    const http::Peer& peer;
};

using AuthRouter = http::Router<AuthContext>;

enum class Surface { json, page };

// Runs `handler` for one route: purges expired records now and then, and
// answers what it throws as `surface` shows errors.
AuthRouter::Handler guarded(ServerState& state, Surface surface, std::function<http::Response(AuthContext&)> handler);

// A failure on the JSON surface with its OAuth error code.
base::Error oauth_failure(base::ErrorKind kind, std::string code, const std::string& description);
// A posted form whose CSRF token does not match this browser.
base::Error expired_form();

http::Response oauth_error_reply(const http::Request& request, const base::Error& error);
http::Response page_error_reply(const http::Request& request, const base::Error& error);

http::Response base_response(const http::Request& request, http::Status status);
// `form_targets`: where the page's forms may post besides this origin.
http::Response html_response(const http::Request& request, http::Status status, std::string html,
                             std::string_view form_targets = {});
http::Response json_response(const http::Request& request, http::Status status, const nlohmann::json& body);
http::Response redirect(const http::Request& request, http::Status status, const std::string& location);
http::Response method_not_allowed(const http::Request& request, std::string_view allow);

bool is_form_post(const http::Request& request);
std::string with_query(const std::string& uri, const http::Pairs& pairs);

} // namespace penwold::auth
