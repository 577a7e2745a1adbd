/*
 * Keeps the state shared by sign-in requests: random tokens go out in cookies or redirects, while
 * the store is given their hashes as lookup keys. A sign-in page starts from a pre-session cookie
 * and a form token computed from it. The password attempt is then weighed against its failure
 * subjects, and a success can lead to a browser session, a remembered device and an authorization
 * code. Form tokens and successor refresh tokens are not stored but recomputed with the signing
 * key's MAC key, so changing that key changes them all. Times come from now(), which is floored to
 * whole seconds.
 */
#include "auth/state.hpp"

#include "auth/jwt.hpp"
#include "auth/replies.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "base/strings.hpp"
#include "http/client_address.hpp"

#include <algorithm>
#include <cctype>

namespace penwold::auth {

const std::vector<std::string> kScopes = {"openid", "profile", "email", "offline_access"};
const std::vector<std::string> kAuthorizeParams = {"response_type", "client_id",      "redirect_uri",          "scope",
                                                   "state",         "code_challenge", "code_challenge_method", "prompt",
                                                   "nonce"};

// An empty text passes, so callers must test for emptiness or an exact length themselves. The loop
// variable is unsigned because std::isalnum is undefined for negative char values.
bool is_base64url(std::string_view text) {
    for (unsigned char c : text)
        if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
    return true;
}

// Splits at the first space only, so "Ada King Lovelace" gives {"Ada", "King Lovelace"}. A name
// without a space gets an empty second part, and one that starts with a space gets an empty first
// part.
std::pair<std::string, std::string> split_name(const std::string& name) {
    auto space = name.find(' ');
    if (space == std::string::npos) return {name, ""};
    return {name.substr(0, space), base::trim(name.substr(space + 1))};
}

std::string password_too_short_message(std::size_t min_length) {
    return "Choose a password of at least " + std::to_string(min_length) + " characters.";
}

// The first failing rule decides the message. Both limits are inclusive: a password of exactly
// min_length or exactly kMaxPasswordBytes passes the size checks.
std::optional<std::string> password_problem(std::string_view password, std::size_t min_length) {
    if (password.size() < min_length) return password_too_short_message(min_length);
    if (password.size() > kMaxPasswordBytes) return std::string("That password is too long.");
    if (base::only_white_space(password)) return std::string("Choose a password that is not only spaces.");
    return std::nullopt;
}

ServerState::ServerState(AuthConfig c, std::shared_ptr<AccountStore> s, base::Clock k, SigningKey signing)
    : config(std::move(c)), store(std::move(s)), clock(std::move(k)), key(std::move(signing)) {}

http::SetCookie ServerState::cookie(std::string_view name, std::string value,
                                    std::optional<std::chrono::seconds> max_age, http::SameSite same_site,
                                    std::string path) const {
    http::SetCookie c;
    c.name = std::string(name);
    c.value = std::move(value);
    c.path = std::move(path);
    c.max_age = max_age;
    c.http_only = true;
    // The Secure flag follows the configuration, while HttpOnly is set on each cookie built here,
    // so page scripts cannot read them.
    c.secure = config.secure_cookies();
    c.same_site = same_site;
    return c;
}

// ---------------------------------------------------------------- sessions

std::optional<ServerState::CurrentSession> ServerState::browser_session(const http::Request& request) const {
    auto token = http::find_cookie(request, kSessionCookie);
    // Malformed values are dropped before any hashing or store lookup. The separate empty test is
    // needed because is_base64url accepts an empty text.
    if (!token || token->empty() || token->size() > 64 || !is_base64url(*token)) return std::nullopt;
    auto session = store->find_browser_session(token_hash(*token), now());
    if (!session) return std::nullopt;
    return CurrentSession{*token, *session};
}

std::string ServerState::start_browser_session(http::Response& response, const std::string& user_id,
                                               const std::optional<CurrentSession>& previous) {
    std::string token = begin_browser_session(user_id, previous);
    http::add_cookie(response, session_cookie(token));
    return token;
}

// The previous session is deleted before the new one is stored, so its token stops working when
// somebody signs in again. The plain token exists only in the return value; the caller must put it
// in a cookie, as start_browser_session does, because the store is given just its hash.
std::string ServerState::begin_browser_session(const std::string& user_id,
                                               const std::optional<CurrentSession>& previous) {
    if (previous) store->delete_browser_session(token_hash(previous->token));
    std::string token = base::random_token();
    Time t = now();
    store->create_browser_session(token_hash(token), {user_id, t, t + config.browser_session_lifetime});
    return token;
}

http::SetCookie ServerState::session_cookie(const std::string& token) const {
    return cookie(kSessionCookie, token, config.browser_session_lifetime);
}

// ---------------------------------------------------------------- form tokens

ServerState::PreSession ServerState::pre_session(const http::Request& request) const {
    auto value = http::find_cookie(request, kPreSessionCookie);
    // Only a value of exactly 43 base64url characters is reused. base::random_token() has to
    // produce that form, or each request would get a new pre-session and forms already open would
    // stop matching.
    if (value && value->size() == 43 && is_base64url(*value)) return {*value, false};
    return {base::random_token(), true};
}

// The "pre|", "session|" and "consent|" prefixes keep the purposes apart under one MAC key: the
// same value yields a different token for each, so a token from one kind of form does not pass on
// another.
std::string ServerState::csrf_for_pre(const std::string& pre) const {
    return mac(key.mac_key(), "pre|" + pre);
}

std::string ServerState::csrf_for_session(const std::string& session) const {
    return mac(key.mac_key(), "session|" + session);
}

std::string ServerState::csrf_for_consent(const std::string& session) const {
    return mac(key.mac_key(), "consent|" + session);
}

// A page that uses a fresh pre-session must send this cookie along with the form, otherwise
// pre_csrf_ok finds no cookie on the post and refuses it.
void ServerState::keep_pre_session(http::Response& response, const PreSession& pre) const {
    if (pre.fresh) http::add_cookie(response, cookie(kPreSessionCookie, pre.value, std::nullopt));
}

bool ServerState::pre_csrf_ok(const http::Request& request, const http::Form& form) const {
    auto pre = http::find_cookie(request, kPreSessionCookie);
    auto sent = form.get("csrf_token");
    if (!pre || !sent || pre->size() != 43) return false;
    // The expected token is recomputed from the cookie, so nothing is looked up. The comparison
    // takes constant time to avoid revealing how much of a guess matched.
    return constant_time_equal(csrf_for_pre(*pre), *sent);
}

// ---------------------------------------------------------------- failed sign-ins

std::vector<ServerState::Subject> ServerState::sign_in_subjects(const http::Request& request, const std::string& email,
                                                                const std::string& address) const {
    // Lowercased so that "Ada@x" and "ada@x" share the same counts.
    const std::string account = base::lower(email);
    if (auto device = http::find_cookie(request, kDeviceCookie);
        device && device->size() == 43 && is_base64url(*device)) {
        const std::string hash = token_hash(*device);
        // The device must be known and its owner's current email must match the one being tried. A
        // device cookie of another account therefore falls through to the shared counts below.
        if (auto owner = store->known_device_user(hash, now()))
            if (auto user = store->find_user(*owner); user && base::lower(user->email) == account)
                return {{"device:" + hash, config.sign_in_free_failures}};
    }
    return {{"pair:" + account + "|" + address, config.sign_in_free_failures},
            {"account:" + account, config.sign_in_account_free_failures},
            {"address:" + address, config.sign_in_address_free_failures}};
}

std::optional<std::chrono::seconds> ServerState::wait_for(const std::vector<Subject>& subjects) const {
    const Time t = now();
    // Failures older than the window no longer count, to the second.
    const Time since = t - config.sign_in_failure_window + std::chrono::seconds(1);
    std::optional<std::chrono::seconds> longest;
    for (const auto& subject : subjects) {
        const int failures = store->count_sign_in_failures(subject.key, since);
        // Reaching the free count already brings a delay. With 5 free failures, a base of 30 s and
        // a cap of 900 s, 4 failures cost nothing, 5 give 30 s, 6 give 60 s, and 10 give 960 s,
        // cut to 900 s.
        if (failures < subject.free_failures) continue;
        // Doubles with every failure past the free ones, up to the cap.
        auto delay = config.sign_in_base_delay;
        // Stopping once the cap is reached also keeps a long run of failures from overflowing the
        // delay.
        for (int i = subject.free_failures; i < failures && delay < config.sign_in_max_delay; ++i) delay *= 2;
        delay = std::min(delay, config.sign_in_max_delay);
        auto latest = store->latest_sign_in_failure(subject.key, since).value_or(t);
        // The delay runs from the latest failure, not from this request: a failure at second 100
        // with a 60 s delay leaves 30 s at second 130. If no latest failure is found, it runs from
        // now.
        auto wait = std::chrono::duration_cast<std::chrono::seconds>(latest + delay - t);
        if (wait.count() <= 0) continue;
        if (!longest || wait > *longest) longest = wait;
    }
    return longest;
}

void ServerState::record_failure(const std::vector<Subject>& subjects) const {
    for (const auto& subject : subjects) store->record_sign_in_failure(subject.key, now());
}

void ServerState::clear_failures(const std::vector<Subject>& subjects) const {
    // The account's and the address's own counts stay: they are shared with
    // whoever else tries them.
    for (const auto& subject : subjects)
        if (subject.key.rfind("pair:", 0) == 0 || subject.key.rfind("device:", 0) == 0)
            store->clear_sign_in_failures(subject.key);
}

std::string ServerState::wait_message(std::chrono::seconds wait) {
    const long s = static_cast<long>(wait.count());
    std::string when;
    if (s < 60)
        when = std::to_string(s) + (s == 1 ? " second" : " seconds");
    else {
        // Rounds up so the message never promises too short a wait: 60 s is 1 minute, 61 s is 2
        // minutes.
        const long minutes = (s + 59) / 60;
        when = std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    }
    return "Too many failed sign-ins. For your safety, wait " + when + " before trying again.";
}

void ServerState::remember_device(const http::Request& request, http::Response& response,
                                  const std::string& user_id) const {
    auto current = http::find_cookie(request, kDeviceCookie);
    if (current && current->size() == 43 && is_base64url(*current)) {
        // A device already known for this user is kept as it is, without a new expiry. An unknown
        // device yields nullopt, which never equals user_id, so it gets a new token, as does one
        // that belongs to another user.
        if (store->known_device_user(token_hash(*current), now()) == user_id) return;
    }
    std::string device = base::random_token();
    store->remember_device(token_hash(device), user_id, now(), now() + config.known_device_lifetime);
    http::add_cookie(response, cookie(kDeviceCookie, device, config.known_device_lifetime, http::SameSite::strict));
}

std::string ServerState::client_address(const http::Request& request, const http::Peer& peer) const {
    return http::client_address(request, peer, config.trusted_proxies);
}

// ---------------------------------------------------------------- issuing

std::string ServerState::issue_code(const AuthorizeRequest& a, const std::string& user_id, Time auth_time) {
    // a.client must not be null here. The plain code appears only in the returned redirect, and
    // state is added only when the request carried one.
    std::string code = base::random_token();
    Time t = now();
    store->insert_code({token_hash(code), a.client->id, a.redirect_uri, a.code_challenge, user_id, a.scope, t,
                        t + config.code_lifetime, a.nonce, auth_time});
    http::Pairs pairs = {{"code", code}};
    if (a.state) pairs.emplace_back("state", *a.state);
    pairs.emplace_back("iss", config.issuer());
    return with_query(a.redirect_uri, pairs);
}

std::string ServerState::access_token(const TokenFamily& family) const {
    Time t = now();
    AccessClaims claims;
    claims.issuer = config.issuer();
    claims.subject = family.user_id;
    claims.client_id = family.client_id;
    claims.family_id = family.id;
    claims.scope = family.scope;
    claims.token_id = base::random_id();
    claims.issued_at = t;
    claims.expires_at = t + config.access_token_lifetime;
    return sign_access_token(key, claims);
}

std::optional<std::string> ServerState::id_token(const TokenFamily& family,
                                                 const std::optional<std::string>& nonce) const {
    const auto scopes = base::split_spaces(family.scope);
    // Compares whole scope words, so a longer word that merely contains "openid" does not grant
    // it.
    const auto granted = [&](std::string_view s) { return std::find(scopes.begin(), scopes.end(), s) != scopes.end(); };
    if (!granted("openid")) return std::nullopt;
    auto user = store->find_user(family.user_id);
    if (!user) return std::nullopt;
    Time t = now();
    IdClaims claims;
    claims.issuer = config.issuer();
    claims.subject = user->id;
    claims.audience = family.client_id;
    claims.session_id = family.id;
    claims.issued_at = t;
    claims.expires_at = t + config.access_token_lifetime;
    // Taken from the family rather than the clock, so issuing another ID token does not make the
    // sign-in look newer.
    claims.auth_time = family.auth_time;
    claims.nonce = nonce;
    if (granted("profile")) {
        claims.extra["name"] = user->name;
        claims.extra["given_name"] = user->given_name;
        claims.extra["family_name"] = user->family_name;
        if (user->picture) claims.extra["picture"] = *user->picture;
    }
    if (granted("email")) claims.extra["email"] = user->email;
    return sign_id_token(key, claims);
}

// The result depends only on the presented token and the key, so presenting the same token twice
// yields the same successor.
std::string ServerState::refresh_successor(const std::string& presented) const {
    return mac(key.mac_key(), "refresh-successor|" + presented);
}

void ServerState::maybe_purge() {
    // If another thread is already here, this call returns at once instead of making its request
    // wait for the purge.
    std::unique_lock lock(purge_mutex_, std::try_to_lock);
    if (!lock) return;
    Time t = now();
    if (t - last_purge_ < std::chrono::minutes(10)) return;
    // Set before the purge, so a failed one is also retried only after ten minutes. The error is
    // logged and does not reach the caller.
    last_purge_ = t;
    try {
        store->purge_expired(t);
    } catch (const std::exception& e) {
        log::error(std::string("auth: purging expired records failed: ") + e.what());
    }
}

} // namespace penwold::auth
