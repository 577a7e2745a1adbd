#include "auth/state.hpp"

#include "auth/jwt.hpp"
#include "auth/replies.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "base/strings.hpp"

#include <cctype>

namespace penwold::auth {

const std::vector<std::string> kScopes = {"openid", "profile", "email", "offline_access"};
const std::vector<std::string> kAuthorizeParams = {"response_type", "client_id",   "redirect_uri",
                                                   "scope",         "state",       "code_challenge",
                                                   "code_challenge_method", "prompt"};

bool is_base64url(std::string_view text) {
    for (unsigned char c : text)
        if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
    return true;
}

std::pair<std::string, std::string> split_name(const std::string& name) {
    auto space = name.find(' ');
    if (space == std::string::npos) return {name, ""};
    return {name.substr(0, space), base::trim(name.substr(space + 1))};
}

std::string password_too_short_message(std::size_t min_length) {
    return "Choose a password of at least " + std::to_string(min_length) + " characters.";
}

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
    c.secure = config.secure_cookies();
    c.same_site = same_site;
    return c;
}

// ---------------------------------------------------------------- sessions

std::optional<ServerState::CurrentSession> ServerState::browser_session(const http::Request& request) const {
    auto token = http::find_cookie(request, kSessionCookie);
    if (!token || token->empty() || token->size() > 64 || !is_base64url(*token)) return std::nullopt;
    auto session = store->find_browser_session(token_hash(*token), now());
    if (!session) return std::nullopt;
    return CurrentSession{*token, *session};
}

std::string ServerState::start_browser_session(http::Response& response, const std::string& user_id,
                                               const std::optional<CurrentSession>& previous) {
    if (previous) store->delete_browser_session(token_hash(previous->token));
    std::string token = base::random_token();
    Time t = now();
    store->create_browser_session(token_hash(token), {user_id, t, t + config.browser_session_lifetime});
    http::add_cookie(response, cookie(kSessionCookie, token, config.browser_session_lifetime));
    return token;
}

// ---------------------------------------------------------------- form tokens

ServerState::PreSession ServerState::pre_session(const http::Request& request) const {
    auto value = http::find_cookie(request, kPreSessionCookie);
    if (value && value->size() == 43 && is_base64url(*value)) return {*value, false};
    return {base::random_token(), true};
}

std::string ServerState::csrf_for_pre(const std::string& pre) const { return mac(key.mac_key(), "pre|" + pre); }

std::string ServerState::csrf_for_session(const std::string& session) const {
    return mac(key.mac_key(), "session|" + session);
}

void ServerState::keep_pre_session(http::Response& response, const PreSession& pre) const {
    if (pre.fresh) http::add_cookie(response, cookie(kPreSessionCookie, pre.value, std::nullopt));
}

bool ServerState::pre_csrf_ok(const http::Request& request, const http::Form& form) const {
    auto pre = http::find_cookie(request, kPreSessionCookie);
    auto sent = form.get("csrf_token");
    if (!pre || !sent || pre->size() != 43) return false;
    return constant_time_equal(csrf_for_pre(*pre), *sent);
}

// ---------------------------------------------------------------- failed sign-ins

std::optional<long> ServerState::blocked_for(const std::vector<std::string>& subjects) const {
    const Time t = now();
    // Failures older than the window no longer count, to the second.
    const Time since = t - config.sign_in_failure_window + std::chrono::seconds(1);
    std::optional<long> longest;
    for (const auto& subject : subjects) {
        if (store->count_sign_in_failures(subject, since) < config.sign_in_max_failures) continue;
        auto oldest = store->oldest_sign_in_failure(subject, since).value_or(t);
        auto wait = (oldest + config.sign_in_failure_window) - t;
        if (wait.count() <= 0) continue;
        long minutes = static_cast<long>((wait.count() + 59) / 60);
        if (minutes < 1) minutes = 1;
        if (!longest || minutes > *longest) longest = minutes;
    }
    return longest;
}

std::string ServerState::blocked_message(long minutes) {
    return "Too many failed sign-ins. For your safety, signing in is paused for this account and this "
           "address. Try again in " +
           std::to_string(minutes) + (minutes == 1 ? " minute." : " minutes.");
}

std::vector<std::string> ServerState::subjects(const std::string& email, const http::Peer& peer) {
    return {"account:" + base::lower(email), "address:" + peer.address};
}

// ---------------------------------------------------------------- issuing

std::string ServerState::issue_code(const AuthorizeRequest& a, const std::string& user_id) {
    std::string code = base::random_token();
    Time t = now();
    store->insert_code({token_hash(code), a.client->id, a.redirect_uri, a.code_challenge, user_id, a.scope, t,
                        t + config.code_lifetime});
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

void ServerState::maybe_purge() {
    std::unique_lock lock(purge_mutex_, std::try_to_lock);
    if (!lock) return;
    Time t = now();
    if (t - last_purge_ < std::chrono::minutes(10)) return;
    last_purge_ = t;
    try {
        store->purge_expired(t);
    } catch (const std::exception& e) {
        log::error(std::string("auth: purging expired records failed: ") + e.what());
    }
}

} // namespace penwold::auth
