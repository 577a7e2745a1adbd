// The bearer check every `/api/v1/` request goes through, and
// /oauth/userinfo (OpenID Connect), which answers with it.

#include "auth/routes.hpp"

#include "auth/jwt.hpp"
#include "base/log.hpp"
#include "base/strings.hpp"
#include "http/strings.hpp"

namespace penwold::auth {

using base::ErrorKind;
using http::Request;
using http::Response;
using http::Status;
using http::Verb;
using nlohmann::json;
namespace field = http::beast_http;

namespace {

// How far ahead of ours a client's clock may be when it presents a token.
constexpr std::chrono::seconds kAccessTokenLeeway{60};

// Gives both refusals in userinfo the same `invalid_token` code, so a client tells a bad token
// from a vanished account only by the description.
base::Error invalid_token(const std::string& description) {
    return oauth_failure(ErrorKind::unauthorized, "invalid_token", description);
}

Response userinfo(ServerState& state, const Request& request) {
    auto principal = authenticate_bearer(state, request);
    if (!principal) throw invalid_token("A valid bearer token is required.");
    // A token can still verify after its user record is gone, so the profile is read from the
    // store on each request and a missing record is refused like a bad token.
    auto user = state.store->find_user(principal->user_id);
    if (!user) throw invalid_token("The account no longer exists.");
    json body = {{"sub", user->id},
                 {"name", user->name},
                 {"given_name", user->given_name},
                 {"family_name", user->family_name},
                 {"email", user->email},
                 {"picture", user->picture ? json(*user->picture) : json(nullptr)}};
    return json_response(request, Status::ok, body);
}

} // namespace

std::optional<Principal> authenticate_bearer(ServerState& state, const Request& request) {
    auto header = http::to_std(request[field::field::authorization]);
    // Seven characters for "bearer " plus at least one of token; anything shorter is refused
    // before the prefix is cut off.
    if (header.size() < 8) return std::nullopt;
    if (base::lower(header.substr(0, 7)) != "bearer ") return std::nullopt;
    std::string token = base::trim(header.substr(7));
    if (token.empty()) return std::nullopt;
    const Time now = state.now();
    // The cache is keyed by the token's hash, so the token text itself is not used as the key.
    const std::string key = token_hash(token);
    std::optional<AccessClaims> cached = state.verified_tokens.find(key);
    if (cached) {
        // Signed by our key for our issuer, seen before; its time is checked
        // again on every request, as the full check would.
        if (cached->expires_at <= now || cached->issued_at > now + kAccessTokenLeeway) return std::nullopt;
    } else {
        auto verified = verify_access_token(state.key, token, state.config.issuer(), now, kAccessTokenLeeway);
        if (!verified.claims) return std::nullopt;
        cached = std::move(verified.claims);
        // Reached only after verification succeeded, so a refused token is never cached and is
        // verified in full each time it is presented.
        state.verified_tokens.put(key, *cached);
    }
    const auto& claims = *cached;
    // This check and the family lookup below also run for cached tokens, so a revoked family is
    // refused at the next request even though the token's claims are still cached.
    if (!state.config.find_client(claims.client_id)) return std::nullopt;
    std::optional<TokenFamily> family;
    try {
        family = state.store->find_family(claims.family_id);
    } catch (const std::exception& e) {
        // A failing store refuses the request instead of letting it through; the cause goes to the
        // log and the caller sees only an empty result.
        log::error(std::string("auth: token family lookup failed: ") + e.what());
        return std::nullopt;
    }
    if (!family || family->revoked_at || family->user_id != claims.subject || family->client_id != claims.client_id)
        return std::nullopt;
    return Principal{claims.subject, claims.client_id};
}

void add_userinfo_routes(AuthRouter& router, ServerState& state) {
    // The handler holds `state` by reference, so the state must outlive the router.
    auto handler = guarded(state, Surface::json, [&state](AuthContext& ctx) { return userinfo(state, ctx.request); });
    router.add(Verb::get, "/oauth/userinfo", handler);
    router.add(Verb::post, "/oauth/userinfo", handler);
}

} // namespace penwold::auth
