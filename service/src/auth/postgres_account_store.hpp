#pragma once

// The account store on PostgreSQL, for several service instances on one
// database. Redemptions and rotations lock their row (SELECT ... FOR
// UPDATE), so two instances presenting the same code or refresh token at
// the same moment are put in turn: the first wins, the second finds it
// spent and the reuse rule applies.

#include "auth/account_store.hpp"

#include <memory>

namespace penwold::store {
class PgPool;
}

namespace penwold::auth {

class PostgresAccountStore final : public AccountStore {
public:
    // The pool's database must have been migrated with account_migrations()
    // (store::migrate_postgres).
    explicit PostgresAccountStore(std::shared_ptr<store::PgPool> pool);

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
    std::shared_ptr<store::PgPool> pool_;
};

} // namespace penwold::auth
