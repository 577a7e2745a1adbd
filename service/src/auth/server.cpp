/*
 * Builds the account and OAuth server from its settings and answers requests through one route
 * table. The constructor checks and normalises the configuration, obtains the signing key, and
 * only then creates the Impl, which holds the shared state and the router filled with handlers for
 * it. A request goes through handle to the router, and an empty result tells the caller to try its
 * own routes. The other methods work on the same state directly, without passing through the
 * router.
 */
#include "auth/server.hpp"

#include "auth/crypto.hpp"
#include "auth/routes.hpp"
#include "auth/signing_key.hpp"
#include "auth/state.hpp"
#include "base/error.hpp"
#include "base/random.hpp"
#include "http/client_address.hpp"
#include "http/strings.hpp"

#include <sodium.h>

#include <cctype>
#include <variant>

namespace penwold::auth {

using base::ErrorKind;
using http::Request;
using http::Response;

// Member order matters: state is built before the router and destroyed after it, and the route
// groups are given a reference to it. Holding Impl behind a pointer keeps that reference's address
// fixed.
struct AuthServer::Impl {
    ServerState state;
    AuthRouter router;

    Impl(AuthConfig config, std::shared_ptr<AccountStore> store, base::Clock clock, SigningKey key)
        : state(std::move(config), std::move(store), std::move(clock), std::move(key)) {
        add_discovery_routes(router, state);
        add_sign_in_routes(router, state);
        add_account_creation_routes(router, state);
        add_token_routes(router, state);
        add_userinfo_routes(router, state);
        add_account_routes(router, state);
    }
};

namespace {

// "GET, HEAD, POST": HEAD goes with GET.
std::string allow_text(const std::vector<http::Verb>& verbs) {
    std::string out;
    for (auto verb : verbs) {
        // The separator goes in front of each verb but the first, so an empty list gives an empty
        // string.
        if (!out.empty()) out += ", ";
        out += std::string(http::beast_http::to_string(verb));
        if (verb == http::Verb::get) out += ", HEAD";
    }
    return out;
}

base::Error setup_error(const std::string& message) {
    return base::Error(ErrorKind::unavailable, message);
}

} // namespace

AuthServer::AuthServer(AuthConfig config, std::shared_ptr<AccountStore> store, base::Clock clock) {
    // Comes before any key is generated or loaded below, because libsodium has to be initialised
    // before use.
    base::ensure_sodium();
    if (!store) throw base::Error(base::ErrorKind::internal, "AuthServer needs an account store");
    // A caller can pass an empty clock explicitly and so bypass the default argument; the same
    // system clock is filled in here.
    if (!clock) clock = std::chrono::system_clock::now;
    while (!config.public_origin.empty() && config.public_origin.back() == '/') config.public_origin.pop_back();
    if (config.public_origin.empty()) throw setup_error("the public origin is not set");
    for (const auto& client : config.clients) {
        bool ok = client.id.size() == 16;
        // The unsigned char matters: std::isalnum is undefined for negative values, which a plain
        // char can hold for bytes above 127.
        for (unsigned char c : client.id) ok = ok && std::isalnum(c);
        if (!ok) throw setup_error("the OAuth client id \"" + client.id + "\" is not 16 letters and digits");
    }
    // Taken by reference so that the canonical spelling replaces the configured one before config
    // is moved into the state. An entry that is not an address stops the start instead of being
    // skipped.
    for (auto& proxy : config.trusted_proxies) {
        std::string canonical = http::canonical_ip(proxy);
        if (canonical.empty())
            throw base::Error(ErrorKind::bad_input, "trustedProxies: \"" + proxy + "\" is not an IP address");
        proxy = canonical;
    }
    if (config.password_ops_limit < crypto_pwhash_OPSLIMIT_MIN ||
        config.password_mem_limit < crypto_pwhash_MEMLIMIT_MIN)
        throw setup_error("the password hashing limits are below libsodium's minimum");
    // Without a key file the key lives in memory only, so after a restart tokens signed earlier no
    // longer verify.
    SigningKey key = config.signing_key_file.empty() ? SigningKey::generate()
                                                     : SigningKey::load_or_create(config.signing_key_file);
    impl_ = std::make_unique<Impl>(std::move(config), std::move(store), std::move(clock), std::move(key));
}

// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
AuthServer::~AuthServer() = default;

const AuthConfig& AuthServer::config() const {
    return impl_->state.config;
}

std::optional<Response> AuthServer::handle(const Request& request, const http::Peer& peer) {
    // Only the path takes part in matching; handlers read the query from the request themselves.
    const auto path = http::split_target(http::to_std(request.target())).path;
    AuthContext context{request, peer};
    auto outcome = impl_->router.dispatch(request.method(), path, context);
    if (auto* response = std::get_if<Response>(&outcome)) return std::move(*response);
    // A known path with the wrong method is answered here, so it does not fall through to the
    // caller as an unknown path.
    if (auto* wrong = std::get_if<http::MethodNotAllowed>(&outcome))
        return method_not_allowed(request, allow_text(wrong->allowed));
    return std::nullopt;
}

std::optional<Principal> AuthServer::authenticate(const Request& request) {
    return authenticate_bearer(impl_->state, request);
}

std::optional<std::string> AuthServer::session_user(const Request& request) {
    if (auto current = impl_->state.browser_session(request)) return current->session.user_id;
    return std::nullopt;
}

std::string AuthServer::create_user(std::string_view email, std::string_view name, std::string_view password) {
    // Administrators may leave the name out; the writer can set it on /user.
    return make_user(impl_->state, email, name, password, NameRule::from_email_when_empty);
}

TokenSet AuthServer::issue_tokens(const std::string& user_id, const std::string& client_id) {
    auto& state = impl_->state;
    const ClientConfig* client = state.config.find_client(client_id);
    if (!client) throw base::Error(ErrorKind::not_found, "unknown client " + client_id);
    if (!state.store->find_user(user_id)) throw base::Error(ErrorKind::not_found, "unknown user " + user_id);
    // Goes through a real code so the family is created exactly as a
    // sign-in would create it.
    std::string verifier = base::random_token();
    AuthorizeRequest a;
    a.client = client;
    // Nobody is sent to this address. It only has to suit the kind of client and carry the code in
    // the location parsed below.
    a.redirect_uri = client->kind == ClientKind::web ? state.config.public_origin + "/callback"
                                                     : std::string("http://127.0.0.1:1/callback");
    a.scope = "openid profile email offline_access";
    a.code_challenge = s256_challenge(verifier);
    std::string location = state.issue_code(a, user_id, state.now());
    auto query = http::parse_target_query(location);
    std::string code = query ? query->value("code") : std::string();
    Time t = state.now();
    std::string refresh = base::random_token();
    // The check accepts without comparing the verifier, since the code was made a few lines up for
    // this same call. The store receives only the hash of the refresh token; the plain value goes
    // out in the returned TokenSet.
    auto r = state.store->redeem_code(token_hash(code), t, base::random_id(), [&](const AuthorizationCode&) {
        return Acceptance{true, NewRefreshToken{token_hash(refresh), t + state.config.refresh_token_lifetime}};
    });
    if (r.outcome != RedeemOutcome::redeemed || !r.family)
        throw base::Error(ErrorKind::internal, "the code could not be redeemed");
    return TokenSet{state.access_token(*r.family), refresh, r.family->scope, state.config.access_token_lifetime,
                    r.family->id};
}

std::string AuthServer::hash_password(std::string_view password) const {
    return auth::hash_password(password, impl_->state.cost());
}

bool AuthServer::verify_password(const std::string& hash, std::string_view password) const {
    return auth::verify_password(hash, password);
}

} // namespace penwold::auth
