#pragma once

// What every endpoint group of the authorization server shares: its
// settings, the account store, the clock, the signing key, and the pieces
// of a sign-in that more than one group needs (browser sessions, form
// tokens, the failed-sign-in limit, issuing codes and tokens).

#include "auth/account_store.hpp"
#include "auth/config.hpp"
#include "auth/crypto.hpp"
#include "auth/signing_key.hpp"
#include "auth/token_cache.hpp"
#include "base/clock.hpp"
#include "http/form.hpp"
#include "http/message.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::auth {

inline constexpr std::string_view kSessionCookie = "penwold_session";
inline constexpr std::string_view kPreSessionCookie = "penwold_pre";
inline constexpr std::string_view kRefreshCookie = "penwold_refresh";
inline constexpr std::string_view kDeviceCookie = "penwold_device";
inline constexpr std::string_view kTokenPath = "/oauth/token";
// Under the token path, so the web client's refresh cookie reaches it.
inline constexpr std::string_view kRevokePath = "/oauth/token/revoke";

// What an account may hold, in bytes.
inline constexpr std::size_t kMaxNameBytes = 200;
inline constexpr std::size_t kMaxPasswordBytes = 1024;

extern const std::vector<std::string> kScopes;
extern const std::vector<std::string> kAuthorizeParams;

bool is_base64url(std::string_view text);

// "Ada Lovelace" -> {"Ada", "Lovelace"}.
std::pair<std::string, std::string> split_name(const std::string& name);

// The messages of the account rules, built from their limits.
std::string password_too_short_message(std::size_t min_length);

// Why a new password cannot be used (too short, too long, only white space),
// or nullopt when it can.
std::optional<std::string> password_problem(std::string_view password, std::size_t min_length);

// A validated authorization request.
struct AuthorizeRequest {
    const ClientConfig* client = nullptr;
    std::string redirect_uri;
    std::string scope;
    std::optional<std::string> state;
    std::string code_challenge;
    std::optional<std::string> nonce; // OpenID Connect: echoed in the id_token
    bool prompt_login = false;
    bool prompt_none = false;
    http::Pairs carried; // the parameters again, for the page's forms
};

class ServerState {
public:
    ServerState(AuthConfig config, std::shared_ptr<AccountStore> store, base::Clock clock, SigningKey key);

    AuthConfig config;
    std::shared_ptr<AccountStore> store;
    base::Clock clock;
    SigningKey key;
    VerifiedTokenCache verified_tokens;

    Time now() const { return std::chrono::floor<std::chrono::seconds>(clock()); }
    std::string endpoint(std::string_view path) const { return config.public_origin + std::string(path); }
    PasswordCost cost() const { return {config.password_ops_limit, config.password_mem_limit}; }

    http::SetCookie cookie(std::string_view name, std::string value, std::optional<std::chrono::seconds> max_age,
                           http::SameSite same_site = http::SameSite::lax, std::string path = "/") const;

    // ---- browser sessions (the sign-in pages' own cookie)
    struct CurrentSession {
        std::string token;
        BrowserSession session;
    };
    std::optional<CurrentSession> browser_session(const http::Request& request) const;
    std::string start_browser_session(http::Response& response, const std::string& user_id,
                                      const std::optional<CurrentSession>& previous);
    // The same in two steps: the stored session first, its cookie later.
    std::string begin_browser_session(const std::string& user_id, const std::optional<CurrentSession>& previous);
    http::SetCookie session_cookie(const std::string& token) const;

    // ---- form tokens: the pre-session cookie ties a page's CSRF token to
    // this browser; once signed in, the session does.
    struct PreSession {
        std::string value;
        bool fresh = false;
    };
    PreSession pre_session(const http::Request& request) const;
    std::string csrf_for_pre(const std::string& pre) const;
    std::string csrf_for_session(const std::string& session) const;
    std::string csrf_for_consent(const std::string& session) const;
    void keep_pre_session(http::Response& response, const PreSession& pre) const;
    bool pre_csrf_ok(const http::Request& request, const http::Form& form) const;

    // ---- failed sign-ins: growing delays, never a lock (config.hpp)
    struct Subject {
        std::string key; // "pair:<email>|<address>", "device:<id>", ...
        int free_failures = 0;
    };
    // Whom a try to sign in to `email` from `address` counts against. A
    // browser with this account's device cookie counts only against itself.
    std::vector<Subject> sign_in_subjects(const http::Request& request, const std::string& email,
                                          const std::string& address) const;
    // How long until the subjects may try again; nullopt when they may now.
    std::optional<std::chrono::seconds> wait_for(const std::vector<Subject>& subjects) const;
    void record_failure(const std::vector<Subject>& subjects) const;
    void clear_failures(const std::vector<Subject>& subjects) const;
    static std::string wait_message(std::chrono::seconds wait);

    // ---- known devices: a cookie set after a good password
    void remember_device(const http::Request& request, http::Response& response, const std::string& user_id) const;

    // The client's address (config.trusted_proxies decides whether the
    // peer's X-Forwarded-For counts).
    std::string client_address(const http::Request& request, const http::Peer& peer) const;

    // ---- issuing
    // The client's redirect with a fresh code for `user_id`.
    // `auth_time`: when the writer last entered the password (the id_token's).
    std::string issue_code(const AuthorizeRequest& a, const std::string& user_id, Time auth_time);
    std::string access_token(const TokenFamily& family) const;
    // The OpenID Connect ID token for a family whose scope holds `openid`
    // (nullopt otherwise, or when the account is gone), with the claims its
    // scope allows and the authorization request's nonce when it had one.
    std::optional<std::string> id_token(const TokenFamily& family, const std::optional<std::string>& nonce) const;
    // The refresh token that replaces `presented` on rotation.
    std::string refresh_successor(const std::string& presented) const;

    // Deletes expired records at most every ten minutes.
    void maybe_purge();

private:
    std::mutex purge_mutex_;
    Time last_purge_{};
};

} // namespace penwold::auth
