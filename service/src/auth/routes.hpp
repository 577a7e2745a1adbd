#pragma once

// The authorization server's endpoint groups, one file each, and what they
// share. AuthServer (server.cpp) puts them in one route table.
//
//   discovery_routes.cpp          metadata documents and the public key
//   sign_in_routes.cpp            /oauth/authorize and the sign-in form
//   account_creation_routes.cpp   the create-account page and its rules
//   token_routes.cpp              code and refresh grants, revocation
//   userinfo_routes.cpp           the bearer check and /oauth/userinfo
//   account_routes.cpp            /user and its forms

#include "auth/replies.hpp"
#include "auth/server.hpp"
#include "auth/state.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace penwold::auth {

void add_discovery_routes(AuthRouter& router, ServerState& state);
void add_sign_in_routes(AuthRouter& router, ServerState& state);
void add_account_creation_routes(AuthRouter& router, ServerState& state);
void add_token_routes(AuthRouter& router, ServerState& state);
void add_userinfo_routes(AuthRouter& router, ServerState& state);
void add_account_routes(AuthRouter& router, ServerState& state);

// After a good password: a code for the client (or the account page) and a
// fresh browser session.
http::Response finish_sign_in(ServerState& state, const http::Request& request,
                              const std::optional<AuthorizeRequest>& a, const std::string& user_id);

enum class NameRule { required, from_email_when_empty };

// Creates an account; a bad_input base::Error says what to change. The
// value is the new user's id.
std::string make_user(ServerState& state, std::string_view email, std::string_view name, std::string_view password,
                      NameRule rule = NameRule::required);

// The checks of a writer's name, shared by account creation and renaming:
// a bad_input base::Error when it cannot be used.
void check_name(const std::string& name);

// `Authorization: Bearer <jwt>`: signature, issuer, expiry, a known client,
// and a token family that is still live.
std::optional<Principal> authenticate_bearer(ServerState& state, const http::Request& request);

} // namespace penwold::auth
