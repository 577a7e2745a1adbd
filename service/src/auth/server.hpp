#pragma once

// The accounts and OAuth 2.0 authorization server (authorization code with
// PKCE, refresh-token rotation, OpenID Connect user info), as one request
// handler the service's router calls before its own routes. Its endpoint
// groups live one to a file (auth/routes.hpp lists them).
//
// Paths it answers:
//   GET  /.well-known/oauth-authorization-server, /.well-known/openid-configuration
//   GET  /oauth/authorize             sign-in page, or a redirect with a code
//   POST /oauth/sign-in               the sign-in form
//   GET  /oauth/create-account        create-account page
//   POST /oauth/create-account        the create-account form
//   POST /oauth/token                 authorization_code and refresh_token grants
//   POST /oauth/token/revoke          refresh token revocation (RFC 7009)
//   GET  /oauth/jwks                  the public signing key
//   GET  /oauth/userinfo              (also POST)
//   GET  /user                        account page
//   POST /user/name, /user/password, /user/sign-out-everywhere, /user/sign-out

#include "auth/account_store.hpp"
#include "auth/config.hpp"
#include "base/clock.hpp"
#include "http/message.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace penwold::auth {

// Who an `/api/v1/` request acts for.
struct Principal {
    std::string user_id;
    std::string client_id;
};

// What the token endpoint hands out for one grant.
struct TokenSet {
    std::string access_token;
    std::string refresh_token;
    std::string scope;
    std::chrono::seconds expires_in{0};
    std::string family_id;
};

class AuthServer {
public:
    // Loads the signing key from config.signing_key_file, creating it (mode
    // 0600) when missing. Throws base::Error (unavailable) with a message for
    // the operator when the key cannot be read or created, or when the file
    // is readable by group or others (the key may have leaked; see
    // README.md), or when a setting cannot work.
    AuthServer(AuthConfig config, std::shared_ptr<AccountStore> store,
               base::Clock clock = std::chrono::system_clock::now);
    ~AuthServer();
    AuthServer(const AuthServer&) = delete;
    AuthServer& operator=(const AuthServer&) = delete;

    // Answers every path listed above; nullopt for any other path.
    std::optional<http::Response> handle(const http::Request& request, const http::Peer& peer);

    // Checks `Authorization: Bearer <jwt>`: signature, issuer, expiry, a
    // known client, and a token family that is still live.
    std::optional<Principal> authenticate(const http::Request& request);
    // The account signed in with this browser (the sign-in pages' session
    // cookie), for pages on this origin that a writer reaches by a link.
    std::optional<std::string> session_user(const http::Request& request);

    // Creates an account (for `penwold-service add-user`; the create-account
    // page keeps the same rules). The value is the new user's id; a
    // bad_input base::Error says what to change.
    std::string create_user(std::string_view email, std::string_view name, std::string_view password);

    // Issues a new token family for a user and client, as a redeemed code
    // would. For administration and for tests that need a bearer token
    // without walking through the browser pages. Throws base::Error
    // (not_found) for an unknown user or client.
    TokenSet issue_tokens(const std::string& user_id, const std::string& client_id);

    std::string hash_password(std::string_view password) const;
    bool verify_password(const std::string& hash, std::string_view password) const;

    const AuthConfig& config() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace penwold::auth
