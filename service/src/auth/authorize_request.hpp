#pragma once

// The authorization request (RFC 6749 section 4.1.1 with PKCE) as the
// sign-in and create-account pages carry it: checked when it arrives and
// again when a form posts it back, and the pages that carry it.

#include "auth/state.hpp"
#include "http/form.hpp"
#include "http/message.hpp"

#include <optional>
#include <string>
#include <variant>

namespace penwold::auth {

// An error sent back to the client's redirect URI.
struct RedirectError {
    std::string redirect_uri;
    std::optional<std::string> state;
    std::string error;
    std::string description;
};

// The request, or the error to redirect with. A request that cannot be
// trusted to redirect (unknown client, unregistered redirect URI) throws a
// bad_input base::Error, shown on a page.
std::variant<AuthorizeRequest, RedirectError> validate_authorize(const ServerState& state, const http::Form& form);

std::string error_redirect(const ServerState& state, const RedirectError& e);

// The authorization request a posted form carried, re-validated; nullopt
// when the form signs in to the account page instead; a Response when the
// request redirects with an error.
std::variant<std::optional<AuthorizeRequest>, http::Response>
carried_request(const ServerState& state, const http::Request& request, const http::Form& form);

http::Response sign_in_page(const ServerState& state, const http::Request& request, http::Status status,
                            const std::optional<AuthorizeRequest>& a, std::string email, std::string error,
                            bool asked_again = false);

// The consent step of a native (loopback) client; its form is tied to the
// browser session `session_token`.
http::Response consent_page(const ServerState& state, const http::Request& request, const AuthorizeRequest& a,
                            const std::string& email, const std::string& session_token);

// Native apps receive their code on a loopback listener any local program
// could have opened, so a code for them always needs the writer's consent.
inline bool needs_consent(const AuthorizeRequest& a) {
    return a.client->kind == ClientKind::desktop_loopback;
}

http::Response create_account_page(const ServerState& state, const http::Request& request, http::Status status,
                                   const std::optional<AuthorizeRequest>& a, std::string name, std::string email,
                                   std::string error);

} // namespace penwold::auth
