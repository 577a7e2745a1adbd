/*
 * Keeps accounts, codes, token families, refresh tokens, browser sessions, known devices and rate
 * records in SQLite, and lists the migrations that create their tables. Each method borrows a
 * connection from the pool for its own duration, and those that must read and write as one step
 * open a transaction on it. A redeemed code starts a token family, each rotation adds a refresh
 * token to that family, and the use of a spent code or token can end the whole family. Codes,
 * tokens, sessions and devices are looked up by hash. The helpers take an open Database, so they
 * join the caller's transaction.
 */
#include "auth/account_store.hpp"

#include "store/pool.hpp"

#include <utility>

namespace penwold::auth {

using store::Database;
using store::Statement;

namespace {

// Stores the raw tick count, which to_time reads back as seconds. The two are inverse only while
// Time counts whole seconds.
std::int64_t seconds(Time t) {
    return t.time_since_epoch().count();
}
Time to_time(std::int64_t s) {
    return Time(std::chrono::seconds(s));
}

// read_user picks these columns by position, so a change of order here needs the same change
// there.
constexpr const char* kUserColumns = "id, email, name, given_name, family_name, picture, password_hash, created_at";

User read_user(const Statement& s) {
    User user;
    user.id = s.text(0);
    user.email = s.text(1);
    user.name = s.text(2);
    user.given_name = s.text(3);
    user.family_name = s.text(4);
    user.picture = s.optional_text(5);
    user.password_hash = s.text(6);
    user.created_at = to_time(s.integer(7));
    return user;
}

// Expects id, user_id, client_id, scope, created_at, revoked_at and auth_time in this order,
// starting at column first. A joined query can put its own columns in front: rotate_refresh_token
// selects three token columns and passes 3, so the id is read from column 3 and auth_time from
// column 9.
TokenFamily read_family(const Statement& s, int first = 0) {
    TokenFamily family;
    family.id = s.text(first + 0);
    family.user_id = s.text(first + 1);
    family.client_id = s.text(first + 2);
    family.scope = s.text(first + 3);
    family.created_at = to_time(s.integer(first + 4));
    // NULL leaves the optional empty, which is how a live family is told from a revoked one.
    // Reading it as a number would make the family look revoked.
    if (!s.is_null(first + 5)) family.revoked_at = to_time(s.integer(first + 5));
    if (!s.is_null(first + 6)) family.auth_time = to_time(s.integer(first + 6));
    return family;
}

std::optional<TokenFamily> load_family(Database& db, const std::string& id) {
    auto s = db.prepare(
            "SELECT id, user_id, client_id, scope, created_at, revoked_at, auth_time FROM auth_token_families "
            "WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return read_family(s);
}

// The IS NULL condition keeps the time of the first revocation; a second call, or an unknown id,
// changes no row. Inside a transaction the caller still has to commit.
void revoke_family_in(Database& db, const std::string& family_id, Time now) {
    auto s = db.prepare("UPDATE auth_token_families SET revoked_at = ?2 WHERE id = ?1 AND revoked_at IS NULL");
    s.bind(1, family_id).bind(2, seconds(now));
    s.run();
}

// rotated_at and successor_hash are left NULL, which marks the token as unspent. The family row
// must already exist, since family_id refers to it.
void insert_refresh(Database& db, const std::string& family_id, const NewRefreshToken& token, Time now) {
    auto s = db.prepare("INSERT INTO auth_refresh_tokens (token_hash, family_id, issued_at, expires_at) "
                        "VALUES (?1, ?2, ?3, ?4)");
    s.bind(1, token.token_hash).bind(2, family_id).bind(3, seconds(now)).bind(4, seconds(token.expires_at));
    s.run();
}

} // namespace

// Each entry holds the same change twice, for SQLite and for PostgreSQL, and the two must stay in
// step. They differ in form: times are integers in one and timestamptz in the other, and emails
// are unique regardless of case through COLLATE NOCASE in one and an index on lower(email) in the
// other. Entries 101 and 102 alter tables made by 100, so the order matters. The foreign keys
// remove a user's rows along with the user, but deleting a family only clears family_id in its
// code, so the spent code stays recognisable.
std::vector<store::Migration> account_migrations() {
    return {
            {100, "accounts: users, codes, token families, refresh tokens, browser sessions, failed sign-ins", R"SQL(
CREATE TABLE auth_users (
    id            TEXT PRIMARY KEY,
    email         TEXT NOT NULL UNIQUE COLLATE NOCASE,
    name          TEXT NOT NULL,
    given_name    TEXT NOT NULL DEFAULT '',
    family_name   TEXT NOT NULL DEFAULT '',
    picture       TEXT,
    password_hash TEXT NOT NULL,
    created_at    INTEGER NOT NULL,
    updated_at    INTEGER NOT NULL
);
CREATE TABLE auth_token_families (
    id         TEXT PRIMARY KEY,
    user_id    TEXT NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
    client_id  TEXT NOT NULL,
    scope      TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    revoked_at INTEGER
);
CREATE INDEX auth_token_families_user ON auth_token_families(user_id);
CREATE TABLE auth_codes (
    code_hash      TEXT PRIMARY KEY,
    client_id      TEXT NOT NULL,
    redirect_uri   TEXT NOT NULL,
    code_challenge TEXT NOT NULL,
    user_id        TEXT NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
    scope          TEXT NOT NULL,
    issued_at      INTEGER NOT NULL,
    expires_at     INTEGER NOT NULL,
    redeemed_at    INTEGER,
    family_id      TEXT REFERENCES auth_token_families(id) ON DELETE SET NULL
);
CREATE TABLE auth_refresh_tokens (
    token_hash TEXT PRIMARY KEY,
    family_id  TEXT NOT NULL REFERENCES auth_token_families(id) ON DELETE CASCADE,
    issued_at  INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    rotated_at INTEGER
);
CREATE INDEX auth_refresh_tokens_family ON auth_refresh_tokens(family_id);
CREATE TABLE auth_browser_sessions (
    session_hash TEXT PRIMARY KEY,
    user_id      TEXT NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
    created_at   INTEGER NOT NULL,
    expires_at   INTEGER NOT NULL
);
CREATE INDEX auth_browser_sessions_user ON auth_browser_sessions(user_id);
CREATE TABLE auth_sign_in_failures (
    subject TEXT NOT NULL,
    at      INTEGER NOT NULL
);
CREATE INDEX auth_sign_in_failures_subject ON auth_sign_in_failures(subject, at);
)SQL",
             nullptr, false, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'auth_users'", R"PG(
CREATE TABLE auth_users (
    id            text PRIMARY KEY,
    email         text NOT NULL,
    name          text NOT NULL,
    given_name    text NOT NULL DEFAULT '',
    family_name   text NOT NULL DEFAULT '',
    picture       text,
    password_hash text NOT NULL,
    created_at    timestamptz NOT NULL,
    updated_at    timestamptz NOT NULL
);
CREATE UNIQUE INDEX auth_users_email ON auth_users (lower(email));
CREATE TABLE auth_token_families (
    id         text PRIMARY KEY,
    user_id    text NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
    client_id  text NOT NULL,
    scope      text NOT NULL,
    created_at timestamptz NOT NULL,
    revoked_at timestamptz
);
CREATE INDEX auth_token_families_user ON auth_token_families(user_id);
CREATE TABLE auth_codes (
    code_hash      text PRIMARY KEY,
    client_id      text NOT NULL,
    redirect_uri   text NOT NULL,
    code_challenge text NOT NULL,
    user_id        text NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
    scope          text NOT NULL,
    issued_at      timestamptz NOT NULL,
    expires_at     timestamptz NOT NULL,
    redeemed_at    timestamptz,
    family_id      text REFERENCES auth_token_families(id) ON DELETE SET NULL
);
CREATE TABLE auth_refresh_tokens (
    token_hash text PRIMARY KEY,
    family_id  text NOT NULL REFERENCES auth_token_families(id) ON DELETE CASCADE,
    issued_at  timestamptz NOT NULL,
    expires_at timestamptz NOT NULL,
    rotated_at timestamptz
);
CREATE INDEX auth_refresh_tokens_family ON auth_refresh_tokens(family_id);
CREATE TABLE auth_browser_sessions (
    session_hash text PRIMARY KEY,
    user_id      text NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
    created_at   timestamptz NOT NULL,
    expires_at   timestamptz NOT NULL
);
CREATE INDEX auth_browser_sessions_user ON auth_browser_sessions(user_id);
CREATE TABLE auth_sign_in_failures (
    subject text NOT NULL,
    at      timestamptz NOT NULL
);
CREATE INDEX auth_sign_in_failures_subject ON auth_sign_in_failures(subject, at);
)PG"},
            {101,
             "accounts: refresh successors, known devices, rate events",
             R"SQL(
ALTER TABLE auth_refresh_tokens ADD COLUMN successor_hash TEXT;
CREATE TABLE auth_known_devices (
    device_hash TEXT PRIMARY KEY,
    user_id     TEXT NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
    created_at  INTEGER NOT NULL,
    expires_at  INTEGER NOT NULL
);
CREATE INDEX auth_known_devices_user ON auth_known_devices(user_id);
CREATE TABLE auth_rate_events (
    subject TEXT NOT NULL,
    at      INTEGER NOT NULL
);
CREATE INDEX auth_rate_events_subject ON auth_rate_events(subject, at);
)SQL",
             nullptr,
             false,
             {},
             R"PG(
ALTER TABLE auth_refresh_tokens ADD COLUMN successor_hash text;
CREATE TABLE auth_known_devices (
    device_hash text PRIMARY KEY,
    user_id     text NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
    created_at  timestamptz NOT NULL,
    expires_at  timestamptz NOT NULL
);
CREATE INDEX auth_known_devices_user ON auth_known_devices(user_id);
CREATE TABLE auth_rate_events (
    subject text NOT NULL,
    at      timestamptz NOT NULL
);
CREATE INDEX auth_rate_events_subject ON auth_rate_events(subject, at);
)PG"},
            {102,
             "accounts: the nonce and sign-in time of a code, the sign-in time of a family",
             R"SQL(
ALTER TABLE auth_codes ADD COLUMN nonce TEXT;
ALTER TABLE auth_codes ADD COLUMN auth_time INTEGER;
ALTER TABLE auth_token_families ADD COLUMN auth_time INTEGER;
)SQL",
             nullptr,
             false,
             {},
             R"PG(
ALTER TABLE auth_codes ADD COLUMN nonce text;
ALTER TABLE auth_codes ADD COLUMN auth_time timestamptz;
ALTER TABLE auth_token_families ADD COLUMN auth_time timestamptz;
)PG"},
    };
}

SqliteAccountStore::SqliteAccountStore(std::shared_ptr<store::Pool> pool) : pool_(std::move(pool)) {}

// Reports a taken email as an outcome instead of letting the UNIQUE constraint fail the insert.
// The look-up and the insert share a transaction, so no other writer can take the email between
// them.
CreateUserOutcome SqliteAccountStore::create_user(const User& user) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto exists = db->prepare("SELECT 1 FROM auth_users WHERE email = ?1");
    exists.bind(1, user.email);
    if (exists.step()) return CreateUserOutcome::email_taken;
    // ?8 is used twice, so updated_at starts out equal to created_at.
    auto s = db->prepare("INSERT INTO auth_users (id, email, name, given_name, family_name, picture, password_hash, "
                         "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
    s.bind(1, user.id).bind(2, user.email).bind(3, user.name).bind(4, user.given_name).bind(5, user.family_name);
    s.bind(6, user.picture).bind(7, user.password_hash).bind(8, seconds(user.created_at));
    s.run();
    tx.commit();
    return CreateUserOutcome::created;
}

std::optional<User> SqliteAccountStore::find_user(const std::string& user_id) {
    auto db = pool_->acquire();
    auto s = db->prepare(std::string("SELECT ") + kUserColumns + " FROM auth_users WHERE id = ?1");
    s.bind(1, user_id);
    if (!s.step()) return std::nullopt;
    return read_user(s);
}

std::optional<User> SqliteAccountStore::find_user_by_email(const std::string& email) {
    auto db = pool_->acquire();
    // Matches without regard to ASCII case through the column's collation, so callers need not
    // lower the email first.
    auto s = db->prepare(std::string("SELECT ") + kUserColumns + " FROM auth_users WHERE email = ?1");
    s.bind(1, email);
    if (!s.step()) return std::nullopt;
    return read_user(s);
}

void SqliteAccountStore::update_user_name(const std::string& user_id, const std::string& name,
                                          const std::string& given_name, const std::string& family_name) {
    auto db = pool_->acquire();
    // The time comes from the database's clock, as no Time is passed in; strftime returns text,
    // hence the cast to match the integer column. An unknown id updates no row and is not
    // reported.
    auto s = db->prepare("UPDATE auth_users SET name = ?2, given_name = ?3, family_name = ?4, "
                         "updated_at = CAST(strftime('%s','now') AS INTEGER) WHERE id = ?1");
    s.bind(1, user_id).bind(2, name).bind(3, given_name).bind(4, family_name);
    s.run();
}

// Changes the hash alone. Sessions and token families stay live unless the caller also ends them
// with revoke_everything_of_user.
void SqliteAccountStore::update_password_hash(const std::string& user_id, const std::string& password_hash) {
    auto db = pool_->acquire();
    auto s = db->prepare("UPDATE auth_users SET password_hash = ?2, "
                         "updated_at = CAST(strftime('%s','now') AS INTEGER) WHERE id = ?1");
    s.bind(1, user_id).bind(2, password_hash);
    s.run();
}

// redeemed_at and family_id are not set, and their NULL is what redeem_code takes as a code not
// yet spent.
void SqliteAccountStore::insert_code(const AuthorizationCode& code) {
    auto db = pool_->acquire();
    auto s = db->prepare("INSERT INTO auth_codes (code_hash, client_id, redirect_uri, code_challenge, user_id, scope, "
                         "issued_at, expires_at, nonce, auth_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    s.bind(1, code.code_hash).bind(2, code.client_id).bind(3, code.redirect_uri).bind(4, code.code_challenge);
    s.bind(5, code.user_id).bind(6, code.scope).bind(7, seconds(code.issued_at)).bind(8, seconds(code.expires_at));
    s.bind(9, code.nonce);
    // A missing sign-in time is stored as NULL, not 0, because 0 would read back as a real time in
    // 1970.
    if (code.auth_time)
        s.bind(10, seconds(*code.auth_time));
    else
        s.bind_null(10);
    s.run();
}

// Turns a code into a token family at most once. The tests run in a fixed order: unknown, already
// redeemed, expired, refused by check. Only a code that passes them all is spent, and the family,
// its optional refresh token and the spent mark are committed together. The check runs while the
// write transaction is open, so it should be quick and must not write through this store, as that
// would wait for the lock held here.
Redemption SqliteAccountStore::redeem_code(const std::string& code_hash, Time now, const std::string& family_id,
                                           const std::function<Acceptance(const AuthorizationCode&)>& check) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db); // BEGIN IMMEDIATE: one redemption at a time
    auto s = db->prepare("SELECT code_hash, client_id, redirect_uri, code_challenge, user_id, scope, issued_at, "
                         "expires_at, redeemed_at, family_id, nonce, auth_time FROM auth_codes WHERE code_hash = ?1");
    s.bind(1, code_hash);
    Redemption result;
    // An unknown hash returns the result as constructed, with neither code nor family filled in.
    if (!s.step()) return result;
    AuthorizationCode code;
    code.code_hash = s.text(0);
    code.client_id = s.text(1);
    code.redirect_uri = s.text(2);
    code.code_challenge = s.text(3);
    code.user_id = s.text(4);
    code.scope = s.text(5);
    code.issued_at = to_time(s.integer(6));
    code.expires_at = to_time(s.integer(7));
    const bool redeemed_before = !s.is_null(8);
    const auto earlier_family = s.optional_text(9);
    code.nonce = s.optional_text(10);
    if (!s.is_null(11)) code.auth_time = to_time(s.integer(11));
    // Filled in before the tests, so the reused, expired and mismatch outcomes carry the code as
    // well.
    result.code = code;

    // Tested before expiry, so a late replay still ends the family. With expiry at 1600, a code
    // redeemed at 1010 and sent again at 2000 is reused, not expired. The commit is needed in this
    // branch too, or the revocation would be lost.
    if (redeemed_before) {
        // The family can be gone by now: deleting it sets this column to NULL, and there is
        // nothing left to revoke.
        if (earlier_family) revoke_family_in(*db, *earlier_family, now);
        tx.commit();
        result.outcome = RedeemOutcome::reused;
        return result;
    }
    // The expiry second itself is already too late: with expires_at 1600, 1599 passes and 1600
    // does not.
    if (now >= code.expires_at) {
        result.outcome = RedeemOutcome::expired;
        return result;
    }
    // A refusal returns before anything is written, so the code stays unspent and can still be
    // redeemed until it expires.
    Acceptance acceptance = check(code);
    if (!acceptance.accepted) {
        result.outcome = RedeemOutcome::mismatch;
        return result;
    }

    // User, client, scope and sign-in time are copied from the stored code, not from the caller,
    // so the family cannot get more than the code was issued for.
    TokenFamily family{family_id, code.user_id, code.client_id, code.scope, now, std::nullopt, code.auth_time};
    auto f = db->prepare("INSERT INTO auth_token_families (id, user_id, client_id, scope, created_at, auth_time) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    f.bind(1, family.id).bind(2, family.user_id).bind(3, family.client_id).bind(4, family.scope);
    f.bind(5, seconds(now));
    if (family.auth_time)
        f.bind(6, seconds(*family.auth_time));
    else
        f.bind_null(6);
    f.run();
    // Without a refresh token the family exists only to back access tokens, and purge_expired
    // removes it after a day.
    if (acceptance.refresh_token) insert_refresh(*db, family.id, *acceptance.refresh_token, now);
    // Comes after the family insert because family_id refers to that row. Recording the family
    // here is what lets a later replay find and revoke it.
    auto spend = db->prepare("UPDATE auth_codes SET redeemed_at = ?2, family_id = ?3 WHERE code_hash = ?1");
    spend.bind(1, code_hash).bind(2, seconds(now)).bind(3, family.id);
    spend.run();
    tx.commit();
    result.outcome = RedeemOutcome::redeemed;
    result.family = std::move(family);
    return result;
}

// Swaps a refresh token for next within the same family. A revoked family is reported first, then
// a spent token is handled, then expiry, then the caller's check. As in redeem_code, the check
// runs inside the write transaction. For a repeated refresh to be recognised, the caller must
// derive the same next token from the same old token.
Rotation SqliteAccountStore::rotate_refresh_token(const std::string& token_hash, Time now, const NewRefreshToken& next,
                                                  const std::function<bool(const TokenFamily&)>& check,
                                                  std::chrono::seconds grace) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto s = db->prepare("SELECT t.expires_at, t.rotated_at, t.successor_hash, f.id, f.user_id, f.client_id, f.scope, "
                         "f.created_at, f.revoked_at, f.auth_time FROM auth_refresh_tokens t "
                         "JOIN auth_token_families f ON f.id = t.family_id WHERE t.token_hash = ?1");
    s.bind(1, token_hash);
    Rotation result;
    if (!s.step()) return result;
    const Time expires_at = to_time(s.integer(0));
    const auto rotated_at = s.is_null(1) ? std::optional<Time>() : to_time(s.integer(1));
    const auto successor = s.optional_text(2);
    TokenFamily family = read_family(s, 3);
    // Set before the tests, so each outcome except an unknown token tells the caller which family
    // it concerns.
    result.family = family;

    if (family.revoked_at) {
        result.outcome = RotateOutcome::revoked;
        return result;
    }
    // Comes before the expiry test, so a spent token that has also expired still ends the family.
    // With a grace of 30 seconds and a rotation at 1000, the same request at 1020 can get its
    // successor again, while at 1031 it revokes the family. A grace of 0 turns the repeat off.
    if (rotated_at) {
        // A spent token came back. Within the grace period, from the same
        // client, while its successor is still unused, it is a concurrent
        // refresh (two tabs, a retry after a lost reply): the caller derives
        // the same successor, which is handed out again. Otherwise either the
        // holder or a thief has a copy; nobody can tell which, so the whole
        // family ends.
        if (grace.count() > 0 && now - *rotated_at <= grace && successor && *successor == next.token_hash &&
            check(family)) {
            // A matching hash is not enough. Once the successor has itself been rotated or has
            // expired, the old token's return no longer looks like a simple repeat, and the code
            // goes on to revoke the family.
            auto live = db->prepare("SELECT 1 FROM auth_refresh_tokens WHERE token_hash = ?1 AND family_id = ?2 "
                                    "AND rotated_at IS NULL AND expires_at > ?3");
            live.bind(1, next.token_hash).bind(2, family.id).bind(3, seconds(now));
            if (live.step()) {
                // Nothing is inserted or committed here, because the successor's row already
                // exists from the first rotation.
                result.outcome = RotateOutcome::repeated;
                return result;
            }
        }
        revoke_family_in(*db, family.id, now);
        // Without this commit the revocation would be undone when the transaction ends, and the
        // family would stay live.
        tx.commit();
        result.outcome = RotateOutcome::reused;
        // The copy was read before the revocation, so it is brought into line with the row by
        // hand.
        result.family->revoked_at = now;
        return result;
    }
    if (now >= expires_at) {
        result.outcome = RotateOutcome::expired;
        return result;
    }
    // A token refused here is left unspent, as nothing has been written yet.
    if (!check(family)) {
        result.outcome = RotateOutcome::mismatch;
        return result;
    }
    // Marking the old token and inserting the new one belong to one transaction; otherwise a
    // failure between them could leave the holder with a spent token and no successor. The stored
    // successor_hash is what the grace test above compares on a repeat.
    auto spend =
            db->prepare("UPDATE auth_refresh_tokens SET rotated_at = ?2, successor_hash = ?3 WHERE token_hash = ?1");
    spend.bind(1, token_hash).bind(2, seconds(now)).bind(3, next.token_hash);
    spend.run();
    insert_refresh(*db, family.id, next, now);
    tx.commit();
    result.outcome = RotateOutcome::rotated;
    return result;
}

std::optional<TokenFamily> SqliteAccountStore::find_family(const std::string& family_id) {
    // Asked on every authenticated request: prepared once per connection.
    auto db = pool_->acquire();
    auto s = db->cached(
            "SELECT id, user_id, client_id, scope, created_at, revoked_at, auth_time FROM auth_token_families "
            "WHERE id = ?1");
    s->bind(1, family_id);
    // Revoked families are returned like live ones, so the caller has to look at revoked_at.
    if (!s->step()) return std::nullopt;
    return read_family(*s);
}

// Only the hash is compared, so a spent or expired token still leads to its family for as long as
// its row exists.
std::optional<TokenFamily> SqliteAccountStore::find_family_of_refresh_token(const std::string& token_hash) {
    auto db = pool_->acquire();
    auto s = db->prepare("SELECT f.id, f.user_id, f.client_id, f.scope, f.created_at, f.revoked_at, f.auth_time "
                         "FROM auth_refresh_tokens t JOIN auth_token_families f ON f.id = t.family_id "
                         "WHERE t.token_hash = ?1");
    s.bind(1, token_hash);
    if (!s.step()) return std::nullopt;
    return read_family(s);
}

// A single statement needs no explicit transaction. Repeating the call is harmless and keeps the
// first revocation time.
void SqliteAccountStore::revoke_family(const std::string& family_id, Time now) {
    auto db = pool_->acquire();
    revoke_family_in(*db, family_id, now);
}

// Families and browser sessions end in one transaction, so a failure cannot leave the user half
// signed out. Families are marked and keep their rows, which lets later use of their tokens be
// reported as revoked; sessions are simply deleted. Known devices are left alone.
void SqliteAccountStore::revoke_everything_of_user(const std::string& user_id, Time now) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    auto f = db->prepare("UPDATE auth_token_families SET revoked_at = ?2 WHERE user_id = ?1 AND revoked_at IS NULL");
    f.bind(1, user_id).bind(2, seconds(now));
    f.run();
    auto b = db->prepare("DELETE FROM auth_browser_sessions WHERE user_id = ?1");
    b.bind(1, user_id);
    b.run();
    tx.commit();
}

void SqliteAccountStore::create_browser_session(const std::string& session_hash, const BrowserSession& session) {
    auto db = pool_->acquire();
    auto s = db->prepare("INSERT INTO auth_browser_sessions (session_hash, user_id, created_at, expires_at) "
                         "VALUES (?1, ?2, ?3, ?4)");
    s.bind(1, session_hash).bind(2, session.user_id).bind(3, seconds(session.created_at));
    s.bind(4, seconds(session.expires_at));
    s.run();
}

// Expiry is part of the query, so a session that has run out counts as absent even before
// purge_expired removes its row.
std::optional<BrowserSession> SqliteAccountStore::find_browser_session(const std::string& session_hash, Time now) {
    auto db = pool_->acquire();
    auto s = db->prepare("SELECT user_id, created_at, expires_at FROM auth_browser_sessions "
                         "WHERE session_hash = ?1 AND expires_at > ?2");
    s.bind(1, session_hash).bind(2, seconds(now));
    if (!s.step()) return std::nullopt;
    return BrowserSession{s.text(0), to_time(s.integer(1)), to_time(s.integer(2))};
}

void SqliteAccountStore::delete_browser_session(const std::string& session_hash) {
    auto db = pool_->acquire();
    auto s = db->prepare("DELETE FROM auth_browser_sessions WHERE session_hash = ?1");
    s.bind(1, session_hash);
    s.run();
}

// Each failure is a row of its own, not a counter, so that failures can be counted over any recent
// period and the oldest and latest found.
void SqliteAccountStore::record_sign_in_failure(const std::string& subject, Time at) {
    auto db = pool_->acquire();
    auto s = db->prepare("INSERT INTO auth_sign_in_failures (subject, at) VALUES (?1, ?2)");
    s.bind(1, subject).bind(2, seconds(at));
    s.run();
}

int SqliteAccountStore::count_sign_in_failures(const std::string& subject, Time since) {
    auto db = pool_->acquire();
    auto s = db->prepare("SELECT COUNT(*) FROM auth_sign_in_failures WHERE subject = ?1 AND at >= ?2");
    s.bind(1, subject).bind(2, seconds(since));
    // COUNT(*) yields one row even when nothing matches, so the result of step needs no test and
    // the answer is then 0. A failure exactly at since is included.
    s.step();
    return static_cast<int>(s.integer(0));
}

std::optional<Time> SqliteAccountStore::oldest_sign_in_failure(const std::string& subject, Time since) {
    auto db = pool_->acquire();
    auto s = db->prepare("SELECT MIN(at) FROM auth_sign_in_failures WHERE subject = ?1 AND at >= ?2");
    s.bind(1, subject).bind(2, seconds(since));
    // MIN over no rows still yields a row, holding NULL, so the NULL test is what detects that
    // there were no failures. Without it the answer would be a time in 1970.
    if (!s.step() || s.is_null(0)) return std::nullopt;
    return to_time(s.integer(0));
}

void SqliteAccountStore::clear_sign_in_failures(const std::string& subject) {
    auto db = pool_->acquire();
    auto s = db->prepare("DELETE FROM auth_sign_in_failures WHERE subject = ?1");
    s.bind(1, subject);
    s.run();
}

// The device hash is the primary key, so remembering the same device again replaces its row, with
// a new user, start and expiry, instead of failing on the duplicate.
void SqliteAccountStore::remember_device(const std::string& device_hash, const std::string& user_id, Time now,
                                         Time expires_at) {
    auto db = pool_->acquire();
    auto s = db->prepare("INSERT OR REPLACE INTO auth_known_devices (device_hash, user_id, created_at, expires_at) "
                         "VALUES (?1, ?2, ?3, ?4)");
    s.bind(1, device_hash).bind(2, user_id).bind(3, seconds(now)).bind(4, seconds(expires_at));
    s.run();
}

std::optional<std::string> SqliteAccountStore::known_device_user(const std::string& device_hash, Time now) {
    auto db = pool_->acquire();
    // An expired device is treated like an unknown one, whether or not it has been purged.
    auto s = db->prepare("SELECT user_id FROM auth_known_devices WHERE device_hash = ?1 AND expires_at > ?2");
    s.bind(1, device_hash).bind(2, seconds(now));
    if (!s.step()) return std::nullopt;
    return s.text(0);
}

// Kept in a table apart from the sign-in failures, so that clear_sign_in_failures does not reset
// these counts.
void SqliteAccountStore::record_event(const std::string& subject, Time at) {
    auto db = pool_->acquire();
    auto s = db->prepare("INSERT INTO auth_rate_events (subject, at) VALUES (?1, ?2)");
    s.bind(1, subject).bind(2, seconds(at));
    s.run();
}

// Counts from since onwards, that second included, and gives 0 for a subject with no events.
int SqliteAccountStore::count_events(const std::string& subject, Time since) {
    auto db = pool_->acquire();
    auto s = db->prepare("SELECT COUNT(*) FROM auth_rate_events WHERE subject = ?1 AND at >= ?2");
    s.bind(1, subject).bind(2, seconds(since));
    s.step();
    return static_cast<int>(s.integer(0));
}

std::optional<Time> SqliteAccountStore::latest_sign_in_failure(const std::string& subject, Time since) {
    auto db = pool_->acquire();
    auto s = db->prepare("SELECT MAX(at) FROM auth_sign_in_failures WHERE subject = ?1 AND at >= ?2");
    s.bind(1, subject).bind(2, seconds(since));
    // As with the oldest failure, MAX over no rows gives a NULL row, not an empty result.
    if (!s.step() || s.is_null(0)) return std::nullopt;
    return to_time(s.integer(0));
}

// Deletes rows that no longer affect an answer, all in one transaction. Rows that expire at
// exactly now are kept until a later run, though the look-ups already treat them as expired.
void SqliteAccountStore::purge_expired(Time now) {
    const std::int64_t day = 24 * 60 * 60;
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // Spent codes stay a day past their expiry so a late replay is still
    // recognised as reuse.
    auto codes = db->prepare("DELETE FROM auth_codes WHERE expires_at < ?1");
    // With now at 200000 the limit is 200000 - 86400 = 113600, so codes that expired before 113600
    // go and later ones stay.
    codes.bind(1, seconds(now) - day);
    codes.run();
    // Has to run before the families are purged: that step looks for families with no refresh
    // tokens left, and in the other order a family would linger until the next run.
    auto tokens = db->prepare("DELETE FROM auth_refresh_tokens WHERE expires_at < ?1");
    tokens.bind(1, seconds(now));
    tokens.run();
    // A family without refresh tokens only backs access tokens, which are
    // long dead a day after it was made.
    auto families = db->prepare("DELETE FROM auth_token_families WHERE created_at < ?1 AND NOT EXISTS "
                                "(SELECT 1 FROM auth_refresh_tokens t WHERE t.family_id = auth_token_families.id)");
    families.bind(1, seconds(now) - day);
    families.run();
    auto sessions = db->prepare("DELETE FROM auth_browser_sessions WHERE expires_at < ?1");
    sessions.bind(1, seconds(now));
    sessions.run();
    // Failures are kept for one day, so a count that reaches further back than that would miss the
    // purged ones.
    auto failures = db->prepare("DELETE FROM auth_sign_in_failures WHERE at < ?1");
    failures.bind(1, seconds(now) - day);
    failures.run();
    // The same one-day limit holds for rate events and for the periods passed to count_events.
    auto events = db->prepare("DELETE FROM auth_rate_events WHERE at < ?1");
    events.bind(1, seconds(now) - day);
    events.run();
    auto devices = db->prepare("DELETE FROM auth_known_devices WHERE expires_at < ?1");
    devices.bind(1, seconds(now));
    devices.run();
    tx.commit();
}

} // namespace penwold::auth
