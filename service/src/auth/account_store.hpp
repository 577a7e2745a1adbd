#pragma once

// Where accounts and everything issued to them live: users, authorization
// codes, token families with their refresh tokens, browser sign-in sessions
// and the record of failed sign-ins. Secrets never reach the store in the
// clear: codes, refresh tokens and session ids arrive as SHA-256 hashes,
// passwords as Argon2id hashes.
//
// A token family is everything issued from one authorization code: the
// access tokens carry the family id, and the refresh tokens of the family
// replace one another on every use. Revoking a family ends all of them.

#include "store/database.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penwold::store {
class Pool;
}

namespace penwold::auth {

using Time = std::chrono::sys_seconds;

struct User {
    std::string id;
    std::string email; // stored as entered, unique without regard to case
    std::string name;
    std::string given_name;
    std::string family_name;
    std::optional<std::string> picture;
    std::string password_hash;
    Time created_at{};
};

struct AuthorizationCode {
    std::string code_hash;
    std::string client_id;
    std::string redirect_uri;
    std::string code_challenge; // S256 challenge, Base64url
    std::string user_id;
    std::string scope;
    Time issued_at{};
    Time expires_at{};
    std::optional<std::string> nonce; // the authorization request's, for the id_token
    std::optional<Time> auth_time;    // when the writer last entered the password
};

struct TokenFamily {
    std::string id;
    std::string user_id;
    std::string client_id;
    std::string scope;
    Time created_at{};
    std::optional<Time> revoked_at;
    std::optional<Time> auth_time; // of the sign-in the family came from
};

// What the caller prepares for a successful redemption or rotation: the
// refresh token to hand out (hashed) and when it expires.
struct NewRefreshToken {
    std::string token_hash;
    Time expires_at{};
};

// The caller's verdict on a live code: refuse it (wrong client, redirect URI
// or verifier; the code stays live), or accept it, with a refresh token when
// the code's scope asked for offline access.
struct Acceptance {
    bool accepted = false;
    std::optional<NewRefreshToken> refresh_token;
};

enum class RedeemOutcome {
    redeemed, // the code was live and bound as asked; a new family exists
    unknown,  // no such code
    expired,  // past its lifetime (nothing revoked)
    reused,   // redeemed before: the family issued from it is now revoked
    mismatch, // the check refused the binding (client, redirect, verifier)
};

struct Redemption {
    RedeemOutcome outcome = RedeemOutcome::unknown;
    std::optional<AuthorizationCode> code;
    std::optional<TokenFamily> family; // set when redeemed
};

enum class RotateOutcome {
    rotated, // the old token is spent, the new one is live
    unknown, // no such token
    expired,
    revoked,  // its family was revoked before
    reused,   // it had been rotated already: the whole family is now revoked
    repeated, // rotated moments ago and its successor unused: the same successor stands
    mismatch, // the check refused it (presented by another client)
};

struct Rotation {
    RotateOutcome outcome = RotateOutcome::unknown;
    std::optional<TokenFamily> family;
};

struct BrowserSession {
    std::string user_id;
    Time created_at{}; // when the password was last entered for it
    Time expires_at{};
};

enum class CreateUserOutcome { created, email_taken };

class AccountStore {
public:
    virtual ~AccountStore() = default;

    virtual CreateUserOutcome create_user(const User& user) = 0;
    virtual std::optional<User> find_user(const std::string& user_id) = 0;
    virtual std::optional<User> find_user_by_email(const std::string& email) = 0;
    virtual void update_user_name(const std::string& user_id, const std::string& name, const std::string& given_name,
                                  const std::string& family_name) = 0;
    virtual void update_password_hash(const std::string& user_id, const std::string& password_hash) = 0;

    virtual void insert_code(const AuthorizationCode& code) = 0;
    // In one transaction: finds the code; a code redeemed before revokes the
    // family issued from it; a live one is checked with `check` (run inside
    // the transaction, so two concurrent redemptions cannot both pass), then
    // spent, and a new family `family_id` is created with the refresh token
    // the check handed back.
    virtual Redemption redeem_code(const std::string& code_hash, Time now, const std::string& family_id,
                                   const std::function<Acceptance(const AuthorizationCode&)>& check) = 0;

    // In one transaction: a live token is spent and `next` takes its place;
    // a token spent before revokes its family, unless it was spent at most
    // `grace` ago with `next` as its successor and that successor is still
    // unused (`repeated`: nothing changes). The caller derives `next` from
    // the presented token, so a repeated refresh names the same successor.
    virtual Rotation rotate_refresh_token(const std::string& token_hash, Time now, const NewRefreshToken& next,
                                          const std::function<bool(const TokenFamily&)>& check,
                                          std::chrono::seconds grace = std::chrono::seconds(0)) = 0;

    virtual std::optional<TokenFamily> find_family(const std::string& family_id) = 0;
    // The family a refresh token (live or spent) belongs to.
    virtual std::optional<TokenFamily> find_family_of_refresh_token(const std::string& token_hash) = 0;
    virtual void revoke_family(const std::string& family_id, Time now) = 0;
    // Every family and every browser session of the user.
    virtual void revoke_everything_of_user(const std::string& user_id, Time now) = 0;

    virtual void create_browser_session(const std::string& session_hash, const BrowserSession& session) = 0;
    // Nullopt when unknown, expired or revoked.
    virtual std::optional<BrowserSession> find_browser_session(const std::string& session_hash, Time now) = 0;
    virtual void delete_browser_session(const std::string& session_hash) = 0;

    // Failed sign-ins, keyed by subject ("account:<email>", "address:<ip>").
    virtual void record_sign_in_failure(const std::string& subject, Time at) = 0;
    virtual int count_sign_in_failures(const std::string& subject, Time since) = 0;
    // The oldest failure at or after `since`, to say when trying again helps.
    virtual std::optional<Time> oldest_sign_in_failure(const std::string& subject, Time since) = 0;
    virtual void clear_sign_in_failures(const std::string& subject) = 0;
    // The newest failure at or after `since`, from which a delay runs.
    virtual std::optional<Time> latest_sign_in_failure(const std::string& subject, Time since) = 0;

    // Browsers a writer signed in from (the device cookie, hashed).
    virtual void remember_device(const std::string& device_hash, const std::string& user_id, Time now,
                                 Time expires_at) = 0;
    virtual std::optional<std::string> known_device_user(const std::string& device_hash, Time now) = 0;

    // Counted events for rate limits ("create:address:<ip>", "create:all").
    virtual void record_event(const std::string& subject, Time at) = 0;
    virtual int count_events(const std::string& subject, Time since) = 0;

    // Drops spent and expired codes, tokens, sessions and old failures.
    virtual void purge_expired(Time now) = 0;
};

// The account schema, versions 100 and up (the workspace schema uses 1..99).
std::vector<store::Migration> account_migrations();

class SqliteAccountStore final : public AccountStore {
public:
    // The pool's database must have been migrated with account_migrations().
    explicit SqliteAccountStore(std::shared_ptr<store::Pool> pool);

    CreateUserOutcome create_user(const User& user) override;
    std::optional<User> find_user(const std::string& user_id) override;
    std::optional<User> find_user_by_email(const std::string& email) override;
    void update_user_name(const std::string& user_id, const std::string& name, const std::string& given_name,
                          const std::string& family_name) override;
    void update_password_hash(const std::string& user_id, const std::string& password_hash) override;

    void insert_code(const AuthorizationCode& code) override;
    Redemption redeem_code(const std::string& code_hash, Time now, const std::string& family_id,
                           const std::function<Acceptance(const AuthorizationCode&)>& check) override;
    Rotation rotate_refresh_token(const std::string& token_hash, Time now, const NewRefreshToken& next,
                                  const std::function<bool(const TokenFamily&)>& check,
                                  std::chrono::seconds grace = std::chrono::seconds(0)) override;

    std::optional<TokenFamily> find_family(const std::string& family_id) override;
    std::optional<TokenFamily> find_family_of_refresh_token(const std::string& token_hash) override;
    void revoke_family(const std::string& family_id, Time now) override;
    void revoke_everything_of_user(const std::string& user_id, Time now) override;

    void create_browser_session(const std::string& session_hash, const BrowserSession& session) override;
    std::optional<BrowserSession> find_browser_session(const std::string& session_hash, Time now) override;
    void delete_browser_session(const std::string& session_hash) override;

    void record_sign_in_failure(const std::string& subject, Time at) override;
    int count_sign_in_failures(const std::string& subject, Time since) override;
    std::optional<Time> oldest_sign_in_failure(const std::string& subject, Time since) override;
    void clear_sign_in_failures(const std::string& subject) override;
    std::optional<Time> latest_sign_in_failure(const std::string& subject, Time since) override;

    void remember_device(const std::string& device_hash, const std::string& user_id, Time now,
                         Time expires_at) override;
    std::optional<std::string> known_device_user(const std::string& device_hash, Time now) override;

    void record_event(const std::string& subject, Time at) override;
    int count_events(const std::string& subject, Time since) override;

    void purge_expired(Time now) override;

private:
    std::shared_ptr<store::Pool> pool_;
};

} // namespace penwold::auth
