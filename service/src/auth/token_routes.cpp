// The token endpoint (authorization_code and refresh_token grants, RFC 6749
// with PKCE and refresh-token rotation) and revocation (RFC 7009).

#include "auth/routes.hpp"

#include "base/random.hpp"
#include "base/strings.hpp"
#include "http/error_reply.hpp"
#include "http/strings.hpp"

#include <algorithm>

namespace penwold::auth {

using base::ErrorKind;
using http::Request;
using http::Response;
using http::Status;
using http::Verb;
using nlohmann::json;
namespace field = http::beast_http;

namespace {

// These helpers build the error without throwing it, so callers must write throw themselves.
base::Error invalid_request(const std::string& description) {
    return oauth_failure(ErrorKind::bad_input, "invalid_request", description);
}
// refresh() compares this code string to decide whether to clear the cookie, so the two must stay
// the same.
base::Error invalid_grant(const std::string& description) {
    return oauth_failure(ErrorKind::bad_input, "invalid_grant", description);
}
// revoke() gives this answer for a missing client_id as well, while token() reports a missing one
// separately.
base::Error invalid_client() {
    return oauth_failure(ErrorKind::bad_input, "invalid_client", "Unknown client_id.");
}

// Compares whole words, so a scope such as "offline_access_x" does not count as "offline_access",
// as it would in a substring search.
bool has_scope(const std::string& scope, std::string_view one) {
    for (const auto& s : base::split_spaces(scope))
        if (s == one) return true;
    return false;
}

// RFC 7636: 43 to 128 characters of [A-Z] / [a-z] / [0-9] / "-" / "." / "_" / "~".
constexpr std::size_t kMinVerifierLength = 43;
constexpr std::size_t kMaxVerifierLength = 128;
// Both length limits are inclusive, and the length test comes first, so at most 128 characters are
// scanned.
bool valid_verifier(std::string_view v) {
    if (v.size() < kMinVerifierLength || v.size() > kMaxVerifierLength) return false;
    for (unsigned char c : v)
        if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')) return false;
    return true;
}

// Setting and clearing both go through here because a browser replaces a cookie only when name and
// path match. The path keeps the cookie to the token endpoint and the revocation path below it.
http::SetCookie refresh_cookie(const ServerState& state, std::string value, std::chrono::seconds max_age) {
    return state.cookie(kRefreshCookie, std::move(value), max_age, http::SameSite::strict, std::string(kTokenPath));
}

Response clear_refresh_cookie(const ServerState& state, Response response) {
    // A zero lifetime makes the browser drop the cookie.
    http::add_cookie(response, refresh_cookie(state, "", std::chrono::seconds(0)));
    return response;
}

// The web client keeps its refresh token in an HttpOnly cookie; the desktop
// client gets it in the body.
// With `openid` in the scope the reply carries an id_token too (OpenID
// Connect Core 3.1.3.3, and 12.2 on refresh, where no nonce is repeated).
Response token_reply(const ServerState& state, const Request& request, const ClientConfig& client,
                     const TokenFamily& family, const std::string& refresh,
                     const std::optional<std::string>& nonce = std::nullopt) {
    json body = {{"access_token", state.access_token(family)},
                 {"token_type", "Bearer"},
                 {"expires_in", state.config.access_token_lifetime.count()},
                 {"scope", family.scope}};
    if (auto id = state.id_token(family, nonce)) body["id_token"] = *id;
    const bool web = client.kind == ClientKind::web;
    if (!refresh.empty() && !web) body["refresh_token"] = refresh;
    Response response = json_response(request, Status::ok, body);
    if (!refresh.empty() && web)
        http::add_cookie(response, refresh_cookie(state, refresh, state.config.refresh_token_lifetime));
    return response;
}

// Refuses the wrong content type before parsing the body. The what text opens that message and
// names the request for the client.
http::Form token_form(const Request& request, std::string_view what) {
    if (!is_form_post(request))
        throw invalid_request(std::string(what) + " must be application/x-www-form-urlencoded.");
    auto form = http::parse_form(request.body());
    if (!form) throw invalid_request("The form is malformed.");
    return std::move(*form);
}

// The cookie is SameSite=Strict; a cross-site page still must not make
// this browser spend or end it.
void refuse_foreign_origin(const ServerState& state, const Request& request, const std::string& description) {
    // A request without an Origin header passes, which lets clients that are not browsers through.
    // The comparison is exact, so another scheme or port is refused, and so is the literal "null"
    // that browsers send for opaque origins.
    auto origin = http::to_std(request[field::field::origin]);
    if (!origin.empty() && origin != state.config.public_origin)
        throw oauth_failure(ErrorKind::forbidden, "invalid_request", description);
}

Response redeem(ServerState& state, const Request& request, const http::Form& form, const ClientConfig& client) {
    auto code = form.get("code");
    auto redirect_uri = form.get("redirect_uri");
    auto verifier = form.get("code_verifier");
    if (!code || code->empty()) throw invalid_request("code is required.");
    if (!redirect_uri) throw invalid_request("redirect_uri is required.");
    if (!verifier || !valid_verifier(*verifier))
        throw invalid_request("code_verifier is required: " + std::to_string(kMinVerifierLength) + " to " +
                              std::to_string(kMaxVerifierLength) + " unreserved characters.");
    const std::string challenge = s256_challenge(*verifier);
    Time t = state.now();
    std::string refresh;
    Redemption r = state.store->redeem_code(token_hash(*code), t, base::random_id(), [&](const AuthorizationCode& c) {
        Acceptance acceptance;
        acceptance.accepted = c.client_id == client.id && c.redirect_uri == *redirect_uri &&
                              constant_time_equal(c.code_challenge, challenge);
        if (acceptance.accepted && has_scope(c.scope, "offline_access")) {
            refresh = base::random_token();
            acceptance.refresh_token = NewRefreshToken{token_hash(refresh), t + state.config.refresh_token_lifetime};
        }
        return acceptance;
    });
    switch (r.outcome) {
    case RedeemOutcome::redeemed:
        break;
    case RedeemOutcome::unknown:
        throw invalid_grant("The code is not valid.");
    case RedeemOutcome::expired:
        throw invalid_grant("The code has expired.");
    case RedeemOutcome::reused:
        throw invalid_grant("The code was used already; every token issued from it is now revoked.");
    case RedeemOutcome::mismatch:
        throw invalid_grant("The code was issued to another client, redirect URI or code challenge.");
    }
    return token_reply(state, request, client, *r.family, refresh, r.code ? r.code->nonce : std::nullopt);
}

// Trades a refresh token for its successor and a new access token. from_cookie reports back even
// when this throws, which is how refresh() knows whether a cookie is to be cleared.
Response rotate(ServerState& state, const Request& request, const http::Form& form, const ClientConfig& client,
                bool& from_cookie) {
    const bool web = client.kind == ClientKind::web;
    auto presented = form.get("refresh_token");
    // A token in the form wins over the cookie. An empty one also counts as present, so the cookie
    // is not tried and the request is refused below.
    if (!presented && web) {
        presented = http::find_cookie(request, kRefreshCookie);
        from_cookie = presented.has_value();
        // This refusal carries the code invalid_request, not invalid_grant, so refresh() leaves
        // the cookie alone and a foreign page cannot sign the browser out this way.
        if (from_cookie) refuse_foreign_origin(state, request, "Cross-origin refresh is not allowed.");
    }
    if (!presented || presented->empty()) throw invalid_request("refresh_token is required.");
    if (auto scope = form.get("scope")) {
        // Narrowing is not offered; asking for no more than the family
        // holds is accepted and changes nothing.
        for (const auto& s : base::split_spaces(*scope))
            if (std::find(kScopes.begin(), kScopes.end(), s) == kScopes.end())
                throw oauth_failure(ErrorKind::bad_input, "invalid_scope", "The scope " + s + " was not granted.");
    }
    Time t = state.now();
    // The successor follows from the token it replaces (and a key only this
    // service holds), so a refresh repeated within the grace period can be
    // answered with the same successor without keeping it in the clear.
    std::string next = state.refresh_successor(*presented);
    // The store receives hashes of both the old and the new token. The callback ties the family to
    // the client making the request, and the grace period separates a harmless repeat from reuse.
    Rotation r = state.store->rotate_refresh_token(
            token_hash(*presented), t, {token_hash(next), t + state.config.refresh_token_lifetime},
            [&](const TokenFamily& f) { return f.client_id == client.id; }, state.config.refresh_reuse_grace);
    switch (r.outcome) {
    case RotateOutcome::rotated:
        break;
    // Two tabs that send the same token within the grace period both get the same next, because it
    // is derived from the token they sent. Whichever reply sets the cookie last, its value is the
    // same.
    case RotateOutcome::repeated:
        break;
    case RotateOutcome::unknown:
        throw invalid_grant("The refresh token is not valid.");
    case RotateOutcome::expired:
        throw invalid_grant("The refresh token has expired.");
    case RotateOutcome::revoked:
        throw invalid_grant("The refresh token has been revoked.");
    case RotateOutcome::reused:
        throw invalid_grant("The refresh token was used already; the session it belongs to is now revoked.");
    case RotateOutcome::mismatch:
        throw invalid_grant("The refresh token was issued to another client.");
    }
    // Checked for repeated refreshes too. Being invalid_grant, this error also makes refresh()
    // clear the cookie of an account that is gone.
    if (!state.store->find_user(r.family->user_id)) throw invalid_grant("The account no longer exists.");
    return token_reply(state, request, client, *r.family, next);
}

// Wraps rotate() to tidy up the browser's cookie. A failed token from the form is thrown on
// unchanged, since there is no cookie to blame.
Response refresh(ServerState& state, const Request& request, const http::Form& form, const ClientConfig& client) {
    bool from_cookie = false;
    try {
        return rotate(state, request, form, client, from_cookie);
    } catch (const base::Error& e) {
        // A cookie that no longer works is cleared, so the browser stops sending it.
        if (!from_cookie || e.code() != "invalid_grant") throw;
        // The error is returned as a finished response instead of being thrown, because the
        // clearing cookie has to travel with it.
        return clear_refresh_cookie(state, oauth_error_reply(request, e));
    }
}

Response token(ServerState& state, const Request& request) {
    http::Form form = token_form(request, "The token request");
    // Runs before any parameter is read, so no later step has to choose between two values of one
    // name.
    if (auto name = http::repeated_name(form)) throw invalid_request("The parameter " + *name + " appears twice.");
    auto client_id = form.get("client_id");
    if (!client_id) throw invalid_request("client_id is required.");
    // The client is settled before the grant type, so an unknown client gets invalid_client
    // whatever grant it names.
    const ClientConfig* client = state.config.find_client(*client_id);
    if (!client) throw invalid_client();

    auto grant = form.value("grant_type");
    if (grant == "authorization_code") return redeem(state, request, form, *client);
    if (grant == "refresh_token") return refresh(state, request, form, *client);
    // A missing grant type gets its own message; any other unknown value is reported as
    // unsupported.
    if (grant.empty()) throw invalid_request("grant_type is required.");
    throw oauth_failure(ErrorKind::bad_input, "unsupported_grant_type",
                        "Only authorization_code and refresh_token are supported.");
}

// RFC 7009 for refresh tokens: the family ends. The web client's token
// comes from its cookie, which reaches this path because it lies under the
// token path. Unknown tokens are not an error (the outcome is the same: the
// token does not work).
Response revoke(ServerState& state, const Request& request) {
    http::Form form = token_form(request, "The request");
    auto client_id = form.get("client_id");
    // A missing client_id and an unknown one both end as a null client and get the same answer.
    const ClientConfig* client = client_id ? state.config.find_client(*client_id) : nullptr;
    if (!client) throw invalid_client();
    auto presented = form.get("token");
    bool from_cookie = false;
    if (!presented && client->kind == ClientKind::web) {
        // Unlike in rotate(), the origin is checked before the cookie is looked for, so a foreign
        // page is refused whether or not the browser holds one.
        refuse_foreign_origin(state, request, "Cross-origin revocation is not allowed.");
        presented = http::find_cookie(request, kRefreshCookie);
        // Set even when no cookie was found, so the reply tells a web client's browser to drop it
        // in either case.
        from_cookie = true;
    }
    if (presented && !presented->empty()) {
        // One refresh token is enough to find its family, and ending the family covers the tokens
        // that came before and after it. A token of another client is left alone, and the reply
        // does not reveal that.
        auto family = state.store->find_family_of_refresh_token(token_hash(*presented));
        // Only the client the token was issued to may revoke it.
        if (family && family->client_id == client->id) state.store->revoke_family(family->id, state.now());
    }
    Response response = json_response(request, Status::ok, json::object());
    // The cookie is cleared even if its token was unknown, since it is of no more use to the
    // browser.
    return from_cookie ? clear_refresh_cookie(state, std::move(response)) : response;
}

} // namespace

// The handlers hold state by reference, so it must outlive the router. Errors thrown in token()
// and revoke() leave through guarded, which is why neither catches them itself.
void add_token_routes(AuthRouter& router, ServerState& state) {
    router.add(Verb::post, std::string(kTokenPath),
               guarded(state, Surface::json, [&state](AuthContext& ctx) { return token(state, ctx.request); }));
    router.add(Verb::post, std::string(kRevokePath),
               guarded(state, Surface::json, [&state](AuthContext& ctx) { return revoke(state, ctx.request); }));
}

} // namespace penwold::auth
