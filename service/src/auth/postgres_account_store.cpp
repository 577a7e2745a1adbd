/*
 * Keeps accounts, authorization codes, refresh-token families, browser sessions, remembered
 * devices and the failure and rate counters in PostgreSQL tables. Each store operation hands a
 * lambda to in_transaction, which leases a connection, opens one transaction and returns the
 * lambda's value; leaving the lambda without a commit rolls back, which is how reads and most
 * refusals end. Redeeming a code starts a token family, each rotation spends one refresh token and
 * adds its successor to the same family, and revocation marks the family row rather than its
 * tokens. The object holds nothing but the pool, so all state is shared through the database.
 */
#include "auth/postgres_account_store.hpp"

#include "store/postgres.hpp"

#include <pqxx/pqxx>

#include <utility>

namespace penwold::auth {

namespace {

// Times travel as seconds since the epoch: written with to_timestamp($n),
// read back with epoch_of(column).
long long seconds(Time t) {
    // count() is the bare tick count with no conversion, so this holds only while Time ticks in
    // whole seconds; a finer Time would need a duration_cast here.
    return static_cast<long long>(t.time_since_epoch().count());
}
Time to_time(long long s) {
    return Time(std::chrono::seconds(s));
}
// SQL NULL becomes nullopt. The test has to come first, because as<long long>() throws on a null
// field.
std::optional<Time> optional_time(const pqxx::field& f) {
    if (f.is_null()) return std::nullopt;
    return to_time(f.as<long long>());
}
std::optional<std::string> optional_text(const pqxx::field& f) {
    if (f.is_null()) return std::nullopt;
    return f.as<std::string>();
}

// A nullable parameter: libpqxx sends a null `const char*` as NULL.
struct Nullable {
    // An owned copy, because get() hands out a pointer into it: the Nullable must outlive the
    // exec_params call that receives the pointer.
    std::optional<std::string> text;
    explicit Nullable(const std::optional<std::string>& t) : text(t) {}
    explicit Nullable(const std::optional<Time>& t) {
        // The time goes out as decimal text such as "1700000000", which is why the statements
        // using it write to_timestamp($n::bigint). An absent time stays NULL, and to_timestamp of
        // NULL is NULL.
        if (t) text = std::to_string(seconds(*t));
    }
    const char* get() const { return text ? text->c_str() : nullptr; }
};

// Works by joining adjacent string literals, so the argument must itself be a literal, not a
// variable. The bigint cast drops the fraction that extract can return, which as<long long>()
// would refuse to parse; a NULL column stays NULL.
#define EPOCH(column) "extract(epoch FROM " column ")::bigint"

// The order is a contract with read_user, which reads by position: a column added, removed or
// moved here must be matched there.
constexpr const char* kUserColumns =
        "id, email, name, given_name, family_name, picture, password_hash, " EPOCH("created_at");

// Expects a row selected with exactly kUserColumns. Only picture may be NULL; a NULL in another
// column makes as<>() throw.
User read_user(const pqxx::row& r) {
    User user;
    user.id = r[0].as<std::string>();
    user.email = r[1].as<std::string>();
    user.name = r[2].as<std::string>();
    user.given_name = r[3].as<std::string>();
    user.family_name = r[4].as<std::string>();
    user.picture = optional_text(r[5]);
    user.password_hash = r[6].as<std::string>();
    user.created_at = to_time(r[7].as<long long>());
    return user;
}

// Every column is qualified with f, so a query using this list must alias auth_token_families as
// f. The order is the one read_family relies on.
constexpr const char* kFamilyColumns = "f.id, f.user_id, f.client_id, f.scope, " EPOCH("f.created_at") ", " EPOCH(
        "f.revoked_at") ", " EPOCH("f.auth_time");

// `first` is the position of f.id in the row, for queries that select other columns ahead of
// kFamilyColumns. With first = 3, the id is read from column 3 and auth_time from column 9.
TokenFamily read_family(const pqxx::row& r, int first = 0) {
    TokenFamily family;
    family.id = r[first + 0].as<std::string>();
    family.user_id = r[first + 1].as<std::string>();
    family.client_id = r[first + 2].as<std::string>();
    family.scope = r[first + 3].as<std::string>();
    family.created_at = to_time(r[first + 4].as<long long>());
    family.revoked_at = optional_time(r[first + 5]);
    family.auth_time = optional_time(r[first + 6]);
    return family;
}

// Does not commit; the caller must, or the revocation is rolled back. The IS NULL condition keeps
// the time of the first revocation, so revoking again changes nothing.
void revoke_family_in(pqxx::transaction_base& tx, const std::string& family_id, Time now) {
    tx.exec_params("UPDATE auth_token_families SET revoked_at = to_timestamp($2) WHERE id = $1 AND revoked_at IS NULL",
                   family_id, seconds(now));
}

// Leaves the commit to the caller, so the new token appears together with the change that produced
// it, or not at all.
void insert_refresh(pqxx::transaction_base& tx, const std::string& family_id, const NewRefreshToken& token, Time now) {
    tx.exec_params("INSERT INTO auth_refresh_tokens (token_hash, family_id, issued_at, expires_at) "
                   "VALUES ($1, $2, to_timestamp($3), to_timestamp($4))",
                   token.token_hash, family_id, seconds(now), seconds(token.expires_at));
}

// Runs `work` in a transaction on a leased connection, with libpqxx's
// failures as DatabaseError. `work` commits when it wants its writes kept.
// A connection the server dropped while idle (a restart, a failover, an
// idle timeout) fails on its first statement, before anything was written:
// the work runs once more on a fresh connection. A connection lost during
// the commit is in doubt (in_doubt_error) and never run again.
template <typename Work>
auto in_transaction(store::PgPool& pool, Work&& work) {
    // The whole of `work` may run twice, including any callback it calls. It must therefore build
    // its result from local variables and leave its captured arguments unchanged, so that a second
    // run starts from the same state.
    for (int attempt = 0;; ++attempt) {
        try {
            // Declared before the transaction so that it is destroyed after it: an uncommitted
            // transaction rolls back while the connection is still leased.
            auto conn = pool.acquire();
            pqxx::work tx(*conn);
            return work(tx);
        } catch (const store::DatabaseError&) {
            // Already in the form callers expect, so it passes through without a retry or a second
            // translation.
            throw;
        } catch (const pqxx::broken_connection&) {
            // This handler must stay ahead of the pqxx_exception one, which is its base class and
            // would otherwise take the lost connection and skip the retry. A second loss is
            // reported as an error.
            if (attempt == 0) continue;
            store::rethrow_as_database_error();
        } catch (const pqxx::pqxx_exception&) {
            // An in_doubt_error from a commit ends here, since it is not a broken_connection.
            // Rerunning it could apply the same writes twice.
            store::rethrow_as_database_error();
        }
    }
}

} // namespace

// Every operation dereferences pool_, so the pool must not be null.
PostgresAccountStore::PostgresAccountStore(std::shared_ptr<store::PgPool> pool) : pool_(std::move(pool)) {}

CreateUserOutcome PostgresAccountStore::create_user(const User& user) {
    return in_transaction(*pool_, [&](pqxx::work& tx) {
        // The unique index on lower(email) decides between two instances
        // creating the same account at once.
        const Nullable picture(user.picture);
        // ON CONFLICT names no index, so a clash on any unique index inserts zero rows instead of
        // raising an error, and zero rows is reported as email_taken. $8 fills both timestamps, so
        // a new account has equal created_at and updated_at.
        auto r = tx.exec_params("INSERT INTO auth_users (id, email, name, given_name, family_name, picture, "
                                "password_hash, created_at, updated_at) "
                                "VALUES ($1, $2, $3, $4, $5, $6, $7, to_timestamp($8), to_timestamp($8)) "
                                "ON CONFLICT DO NOTHING",
                                user.id, user.email, user.name, user.given_name, user.family_name, picture.get(),
                                user.password_hash, seconds(user.created_at));
        tx.commit();
        return r.affected_rows() == 1 ? CreateUserOutcome::created : CreateUserOutcome::email_taken;
    });
}

std::optional<User> PostgresAccountStore::find_user(const std::string& user_id) {
    return in_transaction(*pool_, [&](pqxx::work& tx) -> std::optional<User> {
        auto r = tx.exec_params(std::string("SELECT ") + kUserColumns + " FROM auth_users WHERE id = $1", user_id);
        if (r.empty()) return std::nullopt;
        return read_user(r[0]);
    });
}

std::optional<User> PostgresAccountStore::find_user_by_email(const std::string& email) {
    return in_transaction(*pool_, [&](pqxx::work& tx) -> std::optional<User> {
        // Both sides are lowered, so the lookup ignores case in the same way as the unique index
        // on lower(email). That index also means at most one row can match, so r[0] is the only
        // candidate.
        auto r = tx.exec_params(
                std::string("SELECT ") + kUserColumns + " FROM auth_users WHERE lower(email) = lower($1)", email);
        if (r.empty()) return std::nullopt;
        return read_user(r[0]);
    });
}

void PostgresAccountStore::update_user_name(const std::string& user_id, const std::string& name,
                                            const std::string& given_name, const std::string& family_name) {
    in_transaction(*pool_, [&](pqxx::work& tx) {
        // updated_at takes the database clock here, whereas create_user stores the caller's time.
        // An unknown id updates no row and is not reported.
        tx.exec_params("UPDATE auth_users SET name = $2, given_name = $3, family_name = $4, updated_at = now() "
                       "WHERE id = $1",
                       user_id, name, given_name, family_name);
        tx.commit();
    });
}

void PostgresAccountStore::update_password_hash(const std::string& user_id, const std::string& password_hash) {
    in_transaction(*pool_, [&](pqxx::work& tx) {
        tx.exec_params("UPDATE auth_users SET password_hash = $2, updated_at = now() WHERE id = $1", user_id,
                       password_hash);
        tx.commit();
    });
}

void PostgresAccountStore::insert_code(const AuthorizationCode& code) {
    in_transaction(*pool_, [&](pqxx::work& tx) {
        // Both are optional on a code and are stored as NULL when absent; redeem_code reads them
        // back as nullopt.
        const Nullable nonce(code.nonce), auth_time(code.auth_time);
        tx.exec_params("INSERT INTO auth_codes (code_hash, client_id, redirect_uri, code_challenge, user_id, scope, "
                       "issued_at, expires_at, nonce, auth_time) VALUES ($1, $2, $3, $4, $5, $6, to_timestamp($7), "
                       "to_timestamp($8), $9, to_timestamp($10::bigint))",
                       code.code_hash, code.client_id, code.redirect_uri, code.code_challenge, code.user_id, code.scope,
                       seconds(code.issued_at), seconds(code.expires_at), nonce.get(), auth_time.get());
        tx.commit();
    });
}

// The tests run in a fixed order: unknown, already spent, expired, refused by `check`, then
// redeemed. For any code that is found, the result carries the stored code whatever the outcome.
// Expiry and mismatch return without a commit and write nothing, so a refused attempt does not
// spend the code.
Redemption PostgresAccountStore::redeem_code(const std::string& code_hash, Time now, const std::string& family_id,
                                             const std::function<Acceptance(const AuthorizationCode&)>& check) {
    return in_transaction(*pool_, [&](pqxx::work& tx) {
        // FOR UPDATE: a second redemption of the same code waits here until
        // the first commits, then reads the code as spent.
        auto r = tx.exec_params(
                "SELECT code_hash, client_id, redirect_uri, code_challenge, user_id, scope, " EPOCH(
                        "issued_at") ", " EPOCH("expires_at") ", redeemed_at IS NOT NULL, family_id, "
                                                              "nonce, " EPOCH("auth_time") " FROM auth_codes WHERE "
                                                                                           "code_hash = $1 FOR UPDATE",
                code_hash);
        Redemption result;
        if (r.empty()) return result;
        const auto& row = r[0];
        AuthorizationCode code;
        code.code_hash = row[0].as<std::string>();
        code.client_id = row[1].as<std::string>();
        code.redirect_uri = row[2].as<std::string>();
        code.code_challenge = row[3].as<std::string>();
        code.user_id = row[4].as<std::string>();
        code.scope = row[5].as<std::string>();
        code.issued_at = to_time(row[6].as<long long>());
        code.expires_at = to_time(row[7].as<long long>());
        const bool redeemed_before = row[8].as<bool>();
        const auto earlier_family = optional_text(row[9]);
        code.nonce = optional_text(row[10]);
        code.auth_time = optional_time(row[11]);
        result.code = code;

        // Tested before expiry, so replaying a spent code still ends the family it created even
        // when the code has since expired. The commit is needed although the call reports a
        // refusal: without it the revocation would be rolled back.
        if (redeemed_before) {
            if (earlier_family) revoke_family_in(tx, *earlier_family, now);
            tx.commit();
            result.outcome = RedeemOutcome::reused;
            return result;
        }
        // The expiry second itself is too late: a code expiring at 1000 can be redeemed at 999 but
        // not at 1000.
        if (now >= code.expires_at) {
            result.outcome = RedeemOutcome::expired;
            return result;
        }
        // Runs with the code's row locked and the connection leased, so a slow check holds up
        // other redemptions of the same code.
        Acceptance acceptance = check(code);
        if (!acceptance.accepted) {
            result.outcome = RedeemOutcome::mismatch;
            return result;
        }
        // User, client, scope and auth_time are taken from the stored code, so the family cannot
        // be wider than what was authorized.
        TokenFamily family{family_id, code.user_id, code.client_id, code.scope, now, std::nullopt, code.auth_time};
        const Nullable auth_time(family.auth_time);
        tx.exec_params("INSERT INTO auth_token_families (id, user_id, client_id, scope, created_at, auth_time) "
                       "VALUES ($1, $2, $3, $4, to_timestamp($5), to_timestamp($6::bigint))",
                       family.id, family.user_id, family.client_id, family.scope, seconds(now), auth_time.get());
        // Without a refresh token the family still exists as a row of its own, which can be looked
        // up and revoked.
        if (acceptance.refresh_token) insert_refresh(tx, family.id, *acceptance.refresh_token, now);
        // Storing family_id beside redeemed_at is what lets a later replay find the family to
        // revoke. Family, token and this mark share one commit, so a code is never spent without
        // its family.
        tx.exec_params("UPDATE auth_codes SET redeemed_at = to_timestamp($2), family_id = $3 WHERE code_hash = $1",
                       code_hash, seconds(now), family.id);
        tx.commit();
        result.outcome = RedeemOutcome::redeemed;
        result.family = std::move(family);
        return result;
    });
}

// Decides in this order: unknown token, revoked family, spent token, expired token, refusal by
// `check`, then rotation. The family is returned for any token that is found. Only rotation and
// detected reuse commit.
Rotation PostgresAccountStore::rotate_refresh_token(const std::string& token_hash, Time now,
                                                    const NewRefreshToken& next,
                                                    const std::function<bool(const TokenFamily&)>& check,
                                                    std::chrono::seconds grace) {
    return in_transaction(*pool_, [&](pqxx::work& tx) {
        // The token's row is locked: of two instances rotating it at once,
        // the second sees it rotated by the first.
        auto r = tx.exec_params(
                std::string("SELECT " EPOCH("t.expires_at") ", " EPOCH("t.rotated_at") ", "
                                                                                       "t.successor_hash, ") +
                        kFamilyColumns +
                        " FROM auth_refresh_tokens t JOIN auth_token_families f ON f.id = t.family_id "
                        "WHERE t.token_hash = $1 FOR UPDATE OF t, f",
                token_hash);
        Rotation result;
        if (r.empty()) return result;
        const auto& row = r[0];
        const Time expires_at = to_time(row[0].as<long long>());
        const auto rotated_at = optional_time(row[1]);
        const auto successor = optional_text(row[2]);
        // Three token columns come first in the select, so the family starts at column 3. Because
        // f is locked as well as t, a concurrent revocation of the family either is already
        // visible here or waits until this transaction ends.
        TokenFamily family = read_family(row, 3);
        result.family = family;

        if (family.revoked_at) {
            result.outcome = RotateOutcome::revoked;
            return result;
        }
        // Tested before expiry, so a spent token that has also expired still counts as reuse.
        if (rotated_at) {
            // A spent token came back: the same rule as on SQLite (a repeat
            // within the grace period keeps the unused successor; anything
            // else ends the family).
            if (grace.count() > 0 && now - *rotated_at <= grace && successor && *successor == next.token_hash &&
                check(family)) {
                // The successor must still be unspent and unexpired. Once it has been rotated
                // itself, the repeat falls through to the revocation below.
                auto live = tx.exec_params("SELECT 1 FROM auth_refresh_tokens WHERE token_hash = $1 AND family_id = $2 "
                                           "AND rotated_at IS NULL AND expires_at > to_timestamp($3)",
                                           next.token_hash, family.id, seconds(now));
                if (!live.empty()) {
                    result.outcome = RotateOutcome::repeated;
                    return result;
                }
            }
            // Reached by every spent token that is not an accepted repeat, including one that
            // `check` refuses. The commit keeps the revocation although the caller gets a refusal.
            revoke_family_in(tx, family.id, now);
            tx.commit();
            result.outcome = RotateOutcome::reused;
            // The family was read before the update, so the returned copy is brought in line with
            // the row.
            result.family->revoked_at = now;
            return result;
        }
        if (now >= expires_at) {
            result.outcome = RotateOutcome::expired;
            return result;
        }
        // A refusal here leaves the token unspent, so it can still be rotated by a call that
        // passes.
        if (!check(family)) {
            result.outcome = RotateOutcome::mismatch;
            return result;
        }
        // Spending the old token and inserting its successor share one commit, so a failure
        // between them leaves the old token usable. successor_hash is what the grace test compares
        // when the old token comes back.
        tx.exec_params("UPDATE auth_refresh_tokens SET rotated_at = to_timestamp($2), successor_hash = $3 "
                       "WHERE token_hash = $1",
                       token_hash, seconds(now), next.token_hash);
        insert_refresh(tx, family.id, next, now);
        tx.commit();
        result.outcome = RotateOutcome::rotated;
        return result;
    });
}

// Revoked families are returned too; the caller must look at revoked_at.
std::optional<TokenFamily> PostgresAccountStore::find_family(const std::string& family_id) {
    return in_transaction(*pool_, [&](pqxx::work& tx) -> std::optional<TokenFamily> {
        auto r = tx.exec_params(std::string("SELECT ") + kFamilyColumns + " FROM auth_token_families f WHERE f.id = $1",
                                family_id);
        if (r.empty()) return std::nullopt;
        return read_family(r[0]);
    });
}

// Finds the family through any stored token, even one that is rotated or expired, and does not
// filter out revoked families.
std::optional<TokenFamily> PostgresAccountStore::find_family_of_refresh_token(const std::string& token_hash) {
    return in_transaction(*pool_, [&](pqxx::work& tx) -> std::optional<TokenFamily> {
        auto r = tx.exec_params(std::string("SELECT ") + kFamilyColumns +
                                        " FROM auth_refresh_tokens t JOIN auth_token_families f ON f.id = t.family_id "
                                        "WHERE t.token_hash = $1",
                                token_hash);
        if (r.empty()) return std::nullopt;
        return read_family(r[0]);
    });
}

void PostgresAccountStore::revoke_family(const std::string& family_id, Time now) {
    in_transaction(*pool_, [&](pqxx::work& tx) {
        revoke_family_in(tx, family_id, now);
        tx.commit();
    });
}

void PostgresAccountStore::revoke_everything_of_user(const std::string& user_id, Time now) {
    // One transaction for both, so the user is never left with revoked families but live browser
    // sessions. Families keep their rows with a revocation time, while sessions are simply
    // deleted.
    in_transaction(*pool_, [&](pqxx::work& tx) {
        tx.exec_params("UPDATE auth_token_families SET revoked_at = to_timestamp($2) "
                       "WHERE user_id = $1 AND revoked_at IS NULL",
                       user_id, seconds(now));
        tx.exec_params("DELETE FROM auth_browser_sessions WHERE user_id = $1", user_id);
        tx.commit();
    });
}

void PostgresAccountStore::create_browser_session(const std::string& session_hash, const BrowserSession& session) {
    in_transaction(*pool_, [&](pqxx::work& tx) {
        tx.exec_params("INSERT INTO auth_browser_sessions (session_hash, user_id, created_at, expires_at) "
                       "VALUES ($1, $2, to_timestamp($3), to_timestamp($4))",
                       session_hash, session.user_id, seconds(session.created_at), seconds(session.expires_at));
        tx.commit();
    });
}

std::optional<BrowserSession> PostgresAccountStore::find_browser_session(const std::string& session_hash, Time now) {
    return in_transaction(*pool_, [&](pqxx::work& tx) -> std::optional<BrowserSession> {
        // Expiry is strict: a session expiring at 1000 is found at 999 and not at 1000, whether or
        // not purge_expired has removed the row yet.
        auto r = tx.exec_params("SELECT user_id, " EPOCH("created_at") ", " EPOCH(
                                        "expires_at") " FROM auth_browser_sessions WHERE session_hash = $1 AND "
                                                      "expires_at > to_timestamp($2)",
                                session_hash, seconds(now));
        if (r.empty()) return std::nullopt;
        return BrowserSession{r[0][0].as<std::string>(), to_time(r[0][1].as<long long>()),
                              to_time(r[0][2].as<long long>())};
    });
}

void PostgresAccountStore::delete_browser_session(const std::string& session_hash) {
    in_transaction(*pool_, [&](pqxx::work& tx) {
        tx.exec_params("DELETE FROM auth_browser_sessions WHERE session_hash = $1", session_hash);
        tx.commit();
    });
}

void PostgresAccountStore::record_sign_in_failure(const std::string& subject, Time at) {
    in_transaction(*pool_, [&](pqxx::work& tx) {
        tx.exec_params("INSERT INTO auth_sign_in_failures (subject, at) VALUES ($1, to_timestamp($2))", subject,
                       seconds(at));
        tx.commit();
    });
}

int PostgresAccountStore::count_sign_in_failures(const std::string& subject, Time since) {
    return in_transaction(*pool_, [&](pqxx::work& tx) {
        // `since` is inclusive. COUNT returns one row even when nothing matches, so r[0][0] exists
        // and reads 0.
        auto r = tx.exec_params(
                "SELECT COUNT(*) FROM auth_sign_in_failures WHERE subject = $1 AND at >= to_timestamp($2)", subject,
                seconds(since));
        return r[0][0].as<int>();
    });
}

std::optional<Time> PostgresAccountStore::oldest_sign_in_failure(const std::string& subject, Time since) {
    return in_transaction(*pool_, [&](pqxx::work& tx) {
        // MIN over no rows still yields one row, holding NULL, so there is no empty check and
        // optional_time turns it into nullopt.
        auto r = tx.exec_params("SELECT " EPOCH("MIN(at)") " FROM auth_sign_in_failures WHERE subject = $1 "
                                                           "AND at >= to_timestamp($2)",
                                subject, seconds(since));
        return optional_time(r[0][0]);
    });
}

void PostgresAccountStore::clear_sign_in_failures(const std::string& subject) {
    in_transaction(*pool_, [&](pqxx::work& tx) {
        // Removes the whole history of the subject, so the count returns to zero and the oldest
        // and latest lookups return nullopt. Rows in auth_rate_events are unaffected.
        tx.exec_params("DELETE FROM auth_sign_in_failures WHERE subject = $1", subject);
        tx.commit();
    });
}

std::optional<Time> PostgresAccountStore::latest_sign_in_failure(const std::string& subject, Time since) {
    return in_transaction(*pool_, [&](pqxx::work& tx) {
        // As with MIN, no matching failure gives a NULL row and so nullopt.
        auto r = tx.exec_params("SELECT " EPOCH("MAX(at)") " FROM auth_sign_in_failures WHERE subject = $1 "
                                                           "AND at >= to_timestamp($2)",
                                subject, seconds(since));
        return optional_time(r[0][0]);
    });
}

void PostgresAccountStore::remember_device(const std::string& device_hash, const std::string& user_id, Time now,
                                           Time expires_at) {
    in_transaction(*pool_, [&](pqxx::work& tx) {
        // A device hash has one row: remembering it again replaces its user and restarts its
        // expiry, so the latest user to be remembered on a device is the one known_device_user
        // returns.
        tx.exec_params("INSERT INTO auth_known_devices (device_hash, user_id, created_at, expires_at) "
                       "VALUES ($1, $2, to_timestamp($3), to_timestamp($4)) ON CONFLICT (device_hash) DO UPDATE "
                       "SET user_id = EXCLUDED.user_id, created_at = EXCLUDED.created_at, "
                       "expires_at = EXCLUDED.expires_at",
                       device_hash, user_id, seconds(now), seconds(expires_at));
        tx.commit();
    });
}

std::optional<std::string> PostgresAccountStore::known_device_user(const std::string& device_hash, Time now) {
    return in_transaction(*pool_, [&](pqxx::work& tx) -> std::optional<std::string> {
        auto r = tx.exec_params("SELECT user_id FROM auth_known_devices WHERE device_hash = $1 "
                                "AND expires_at > to_timestamp($2)",
                                device_hash, seconds(now));
        if (r.empty()) return std::nullopt;
        return r[0][0].as<std::string>();
    });
}

void PostgresAccountStore::record_event(const std::string& subject, Time at) {
    in_transaction(*pool_, [&](pqxx::work& tx) {
        // One row per event, in a table separate from sign-in failures, so clearing failures does
        // not reset these counts.
        tx.exec_params("INSERT INTO auth_rate_events (subject, at) VALUES ($1, to_timestamp($2))", subject,
                       seconds(at));
        tx.commit();
    });
}

int PostgresAccountStore::count_events(const std::string& subject, Time since) {
    return in_transaction(*pool_, [&](pqxx::work& tx) {
        auto r = tx.exec_params("SELECT COUNT(*) FROM auth_rate_events WHERE subject = $1 AND at >= to_timestamp($2)",
                                subject, seconds(since));
        return r[0][0].as<int>();
    });
}

void PostgresAccountStore::purge_expired(Time now) {
    // Cutoffs compare with <, so a row exactly at the limit stays. With now = 1000000 the one-day
    // cutoff is 913600: a code that expired at 913599 is deleted, one at 913600 is kept.
    const long long day = 24 * 60 * 60;
    const long long t = seconds(now);
    in_transaction(*pool_, [&](pqxx::work& tx) {
        // Spent codes stay a day past their expiry so a late replay is still
        // recognised as reuse.
        tx.exec_params("DELETE FROM auth_codes WHERE expires_at < to_timestamp($1)", t - day);
        // Must run before the family delete, which keeps any family that still has a refresh token
        // row.
        tx.exec_params("DELETE FROM auth_refresh_tokens WHERE expires_at < to_timestamp($1)", t);
        // The age limit spares young families that were created without a refresh token; with only
        // the NOT EXISTS test they would vanish at the next purge.
        tx.exec_params("DELETE FROM auth_token_families f WHERE created_at < to_timestamp($1) AND NOT EXISTS "
                       "(SELECT 1 FROM auth_refresh_tokens t WHERE t.family_id = f.id)",
                       t - day);
        tx.exec_params("DELETE FROM auth_browser_sessions WHERE expires_at < to_timestamp($1)", t);
        // Failures and events are kept for one day, so a `since` further back than that can count
        // too few.
        tx.exec_params("DELETE FROM auth_sign_in_failures WHERE at < to_timestamp($1)", t - day);
        tx.exec_params("DELETE FROM auth_rate_events WHERE at < to_timestamp($1)", t - day);
        tx.exec_params("DELETE FROM auth_known_devices WHERE expires_at < to_timestamp($1)", t);
        tx.commit();
    });
}

} // namespace penwold::auth
