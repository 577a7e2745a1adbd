#pragma once

// Access tokens: compact JWS with Ed25519 (`alg` "EdDSA").

#include "auth/signing_key.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace penwold::auth {

struct AccessClaims {
    std::string issuer;    // iss
    std::string subject;   // sub: the user id
    std::string client_id; // azp (and client_id)
    std::string family_id; // sid: the token family, checked for revocation
    std::string scope;
    std::string token_id;                  // jti
    std::chrono::sys_seconds issued_at{};  // iat
    std::chrono::sys_seconds expires_at{}; // exp
};

std::string sign_access_token(const SigningKey& key, const AccessClaims& claims);

// The OpenID Connect ID token (Core 1.0 section 2): who signed in, for which
// client, when; the profile and email claims only as the scope allows.
struct IdClaims {
    std::string issuer;                    // iss
    std::string subject;                   // sub
    std::string audience;                  // aud (and azp): the client id
    std::string session_id;                // sid: the token family
    std::chrono::sys_seconds issued_at{};  // iat
    std::chrono::sys_seconds expires_at{}; // exp
    std::optional<std::chrono::sys_seconds> auth_time;
    std::optional<std::string> nonce;
    // Profile (`name`, `given_name`, `family_name`, `picture`) and `email`,
    // added as they stand; empty to leave them out.
    nlohmann::json extra = nlohmann::json::object();
};

std::string sign_id_token(const SigningKey& key, const IdClaims& claims);

enum class TokenProblem { malformed, bad_signature, wrong_issuer, expired, not_yet_valid };

struct VerifiedToken {
    std::optional<AccessClaims> claims;
    TokenProblem problem = TokenProblem::malformed; // meaningful without claims
};

// Checks the form, the header (`alg` EdDSA, our `kid`), the signature, the
// issuer and the validity window; `leeway` allows for clocks a little ahead.
VerifiedToken verify_access_token(const SigningKey& key, std::string_view token, std::string_view issuer,
                                  std::chrono::sys_seconds now, std::chrono::seconds leeway = std::chrono::seconds(60));

} // namespace penwold::auth
