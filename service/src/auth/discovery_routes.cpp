// Metadata (RFC 8414, OpenID Connect Discovery) and the public signing key.

#include "auth/routes.hpp"

#include "http/strings.hpp"

namespace penwold::auth {

using http::Response;
using http::Status;
using nlohmann::json;
namespace field = http::beast_http;

namespace {

// Public documents: caches may keep them a few minutes.
Response cacheable(Response response) {
    response.set(field::field::cache_control, "public, max-age=300");
    response.erase(field::field::pragma);
    return response;
}

} // namespace

// The handlers hold state by reference, so it must outlive the router.
void add_discovery_routes(AuthRouter& router, ServerState& state) {
    auto metadata = guarded(state, Surface::json, [&state](AuthContext& ctx) {
        const auto& config = state.config;
        // These lists state what other code enforces: validate_authorize takes only the code
        // response type, S256 and the four prompt values, so a change there needs one here.
        // ClientConfig has no secret, which is why the client authentication methods offer only
        // "none".
        json body = {
                {"issuer", config.issuer()},
                {"authorization_endpoint", state.endpoint("/oauth/authorize")},
                {"token_endpoint", state.endpoint(kTokenPath)},
                {"userinfo_endpoint", state.endpoint("/oauth/userinfo")},
                {"jwks_uri", state.endpoint("/oauth/jwks")},
                {"revocation_endpoint", state.endpoint(kRevokePath)},
                {"revocation_endpoint_auth_methods_supported", {"none"}},
                {"response_types_supported", {"code"}},
                {"response_modes_supported", {"query"}},
                {"grant_types_supported", {"authorization_code", "refresh_token"}},
                {"code_challenge_methods_supported", {"S256"}},
                {"scopes_supported", kScopes},
                {"token_endpoint_auth_methods_supported", {"none"}},
                {"subject_types_supported", {"public"}},
                {"prompt_values_supported", {"none", "login", "consent", "select_account"}},
                {"id_token_signing_alg_values_supported", {"EdDSA"}},
                {"claims_supported",
                 {"iss", "sub", "aud", "azp", "exp", "iat", "auth_time", "nonce", "sid", "name", "given_name",
                  "family_name", "email", "picture"}},
                {"claims_parameter_supported", false},
                {"request_parameter_supported", false},
                {"request_uri_parameter_supported", false},
                {"authorization_response_iss_parameter_supported", true},
        };
        return cacheable(json_response(ctx.request, Status::ok, body));
    });
    // One handler serves both well-known paths, so the OAuth and OpenID Connect documents cannot
    // drift apart.
    router.add(http::Verb::get, "/.well-known/oauth-authorization-server", metadata);
    router.add(http::Verb::get, "/.well-known/openid-configuration", metadata);

    router.add(http::Verb::get, "/oauth/jwks", guarded(state, Surface::json, [&state](AuthContext& ctx) {
                   // Holds only the public half of the key. The kid is the one the signers in
                   // jwt.cpp put in each token header, which lets a verifier pick the matching
                   // key.
                   json jwk = {{"kty", "OKP"},
                               {"crv", "Ed25519"},
                               {"x", base::base64url_encode(state.key.public_key())},
                               {"kid", state.key.key_id()},
                               {"alg", "EdDSA"},
                               {"use", "sig"}};
                   // The key set must be a JSON array even with one key in it, hence the explicit
                   // json::array.
                   return cacheable(json_response(ctx.request, Status::ok, {{"keys", json::array({jwk})}}));
               }));
}

} // namespace penwold::auth
