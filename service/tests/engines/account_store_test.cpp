// The account store on both engines: the same outcomes for the same calls,
// and the decisions that must hold across service instances (one winner
// for a code or refresh token presented twice at once) taken by the
// database.
#include "engines.hpp"

#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace {

using namespace penwold::auth;
using penwold::testing::Engine;
using penwold::testing::EngineDatabase;

// A fixed moment that the tests pass in as the current time, so that no outcome depends on the
// real clock. It is a whole number of seconds, which leaves no fraction to lose when a stored time
// is read back and compared for equality.
const Time kNow{std::chrono::seconds(1'800'000'000)};
constexpr auto kMinute = std::chrono::minutes(1);

// GoogleTest builds a new fixture for each test and each parameter, so every run starts on a
// database of its own. GetParam() picks the engine, and the test bodies never ask which one they
// got.
class AccountStoreOnEngine : public ::testing::TestWithParam<Engine> {
protected:
    EngineDatabase db{GetParam()};
    // Must stay declared after db: it is built from db, and members are destroyed in reverse
    // order, so the fixture lets go of its store before db removes the SQLite folder.
    std::shared_ptr<AccountStore> store = db.account_store();

    // The default "u1" is the owner that add_code() writes into its codes, so tests call this
    // first. A second user needs another id and another email, or the expectation on `created`
    // fails.
    std::string add_user(const std::string& id = "u1", const std::string& email = "ada@example.com") {
        User user{id, email, "Ada", "Ada", "Lovelace", std::nullopt, "$argon2id$hash", kNow};
        EXPECT_EQ(store->create_user(user), CreateUserOutcome::created);
        return id;
    }

    // The last field is the time of sign-in, set a minute before the code's own kNow. With the two
    // apart, a test can tell whether a family took over the sign-in time or the time of
    // redemption.
    AuthorizationCode add_code(const std::string& hash = "code-1", Time expires = kNow + kMinute) {
        AuthorizationCode code{
                hash, "penwold-desktop", "http://127.0.0.1:9/cb", "challenge",   "u1", "openid offline_access",
                kNow, expires,           std::string("n-1"),      kNow - kMinute};
        store->insert_code(code);
        return code;
    }

    // Static so that lambdas without a captured fixture can call it, as the one handed to race()
    // does. The token always expires 24 hours after kNow, whatever time the redemption is given.
    static Acceptance accept_with_refresh(const std::string& hash) {
        return Acceptance{true, NewRefreshToken{hash, kNow + std::chrono::hours(24)}};
    }

    // A redeemed code with a live refresh token "r-1" in family "f-1".
    void issue_family() {
        add_user();
        add_code();
        auto r = store->redeem_code("code-1", kNow, "f-1", [](const auto&) { return accept_with_refresh("r-1"); });
        // A failed ASSERT returns from this helper only; the calling test would still run on.
        ASSERT_EQ(r.outcome, RedeemOutcome::redeemed);
    }
};

TEST_P(AccountStoreOnEngine, UsersAreUniqueByEmailWithoutRegardToCase) {
    add_user();
    // Only the email collides, and only when case is ignored: the id is new, so `email_taken`
    // cannot come from a duplicate id.
    User twin{"u2", "ADA@Example.com", "Other", "", "", std::nullopt, "h", kNow};
    EXPECT_EQ(store->create_user(twin), CreateUserOutcome::email_taken);

    auto found = store->find_user_by_email("Ada@EXAMPLE.com");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "u1");
    EXPECT_EQ(found->email, "ada@example.com"); // as entered
    EXPECT_EQ(found->created_at, kNow);
    EXPECT_FALSE(found->picture);

    store->update_user_name("u1", "Ada King", "Ada", "King");
    store->update_password_hash("u1", "$argon2id$new");
    found = store->find_user("u1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Ada King");
    EXPECT_EQ(found->family_name, "King");
    EXPECT_EQ(found->password_hash, "$argon2id$new");
    EXPECT_FALSE(store->find_user("nobody"));
}

TEST_P(AccountStoreOnEngine, ACodeIsRedeemedOnceAndItsReuseRevokesTheFamily) {
    issue_family();
    auto family = store->find_family("f-1");
    ASSERT_TRUE(family);
    EXPECT_EQ(family->user_id, "u1");
    EXPECT_EQ(family->auth_time, kNow - kMinute); // carried over from the code
    EXPECT_FALSE(family->revoked_at);
    EXPECT_EQ(store->find_family_of_refresh_token("r-1")->id, "f-1");

    // Records whether the acceptance callback ran. For a spent code the store must decide before
    // asking it.
    bool checked = false;
    // Five seconds later the code, valid for a minute, has not expired, so the refusal can only
    // come from its having been spent.
    auto again = store->redeem_code("code-1", kNow + std::chrono::seconds(5), "f-2", [&](const auto&) {
        checked = true;
        return accept_with_refresh("r-2");
    });
    EXPECT_EQ(again.outcome, RedeemOutcome::reused);
    EXPECT_FALSE(checked);
    // The family is stamped with the time passed to the replay, and the family the replay offered,
    // "f-2", is never created.
    EXPECT_EQ(store->find_family("f-1")->revoked_at, kNow + std::chrono::seconds(5));
    EXPECT_FALSE(store->find_family("f-2"));
}

TEST_P(AccountStoreOnEngine, CodesThatCannotBeRedeemed) {
    add_user();
    add_code("live");
    add_code("stale", kNow - std::chrono::seconds(1));
    // The failing calls and the final good one all offer family "f" and token "r".
    const auto accept = [](const auto&) { return accept_with_refresh("r"); };

    EXPECT_EQ(store->redeem_code("missing", kNow, "f", accept).outcome, RedeemOutcome::unknown);
    EXPECT_EQ(store->redeem_code("stale", kNow, "f", accept).outcome, RedeemOutcome::expired);

    // A refused binding leaves the code live for the rightful client.
    auto refused = store->redeem_code("live", kNow, "f", [](const AuthorizationCode& code) {
        EXPECT_EQ(code.nonce, "n-1");
        EXPECT_EQ(code.redirect_uri, "http://127.0.0.1:9/cb");
        // A default Acceptance is a refusal and carries no refresh token.
        return Acceptance{};
    });
    EXPECT_EQ(refused.outcome, RedeemOutcome::mismatch);
    EXPECT_EQ(store->redeem_code("live", kNow, "f", accept).outcome, RedeemOutcome::redeemed);
}

TEST_P(AccountStoreOnEngine, RefreshTokensRotateAndASpentOneEndsTheFamily) {
    issue_family();
    // The family holds the client id of the code it came from, here the one set in add_code().
    const auto same_client = [](const TokenFamily& f) { return f.client_id == "penwold-desktop"; };
    // Reused by the calls below because a repeat is recognised by naming the same successor as the
    // first rotation.
    const NewRefreshToken r2{"r-2", kNow + std::chrono::hours(24)};

    EXPECT_EQ(store->rotate_refresh_token("r-1", kNow, r2, same_client).outcome, RotateOutcome::rotated);
    // Presented again moments later, naming the same successor: the
    // successor stands when a grace period allows it...
    EXPECT_EQ(store->rotate_refresh_token("r-1", kNow + std::chrono::seconds(2), r2, same_client,
                                          std::chrono::seconds(10))
                      .outcome,
              RotateOutcome::repeated);
    EXPECT_FALSE(store->find_family("f-1")->revoked_at);
    // ...and without one the family ends.
    auto reuse = store->rotate_refresh_token("r-1", kNow + std::chrono::seconds(3), r2, same_client);
    EXPECT_EQ(reuse.outcome, RotateOutcome::reused);
    EXPECT_TRUE(store->find_family("f-1")->revoked_at);
    // "r-2" itself is unspent and good for 24 hours; it fails because its family has ended. The
    // call even passes a time three seconds before the revocation, so a revoked family is refused
    // without weighing the two times.
    EXPECT_EQ(store->rotate_refresh_token("r-2", kNow, {"r-3", kNow + kMinute}, same_client).outcome,
              RotateOutcome::revoked);
}

TEST_P(AccountStoreOnEngine, RefreshTokensThatCannotRotate) {
    issue_family();
    const NewRefreshToken next{"r-next", kNow + kMinute};
    const auto yes = [](const TokenFamily&) { return true; };
    EXPECT_EQ(store->rotate_refresh_token("missing", kNow, next, yes).outcome, RotateOutcome::unknown);
    EXPECT_EQ(store->rotate_refresh_token("r-1", kNow, next, [](const TokenFamily&) { return false; }).outcome,
              RotateOutcome::mismatch);
    // One hour past the token's 24. This and the mismatch above must leave "r-1" unspent, which
    // the last call proves by rotating it at kNow.
    EXPECT_EQ(store->rotate_refresh_token("r-1", kNow + std::chrono::hours(25), next, yes).outcome,
              RotateOutcome::expired);
    EXPECT_EQ(store->rotate_refresh_token("r-1", kNow, next, yes).outcome, RotateOutcome::rotated);
}

TEST_P(AccountStoreOnEngine, BrowserSessionsEndWithTheirTimeOrTheirWriter) {
    issue_family();
    store->create_browser_session("s-1", {"u1", kNow, kNow + kMinute});
    store->create_browser_session("s-2", {"u1", kNow, kNow + kMinute});
    auto session = store->find_browser_session("s-1", kNow);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->created_at, kNow);
    // The end is exclusive: at exactly the expiry time the session is already gone.
    EXPECT_FALSE(store->find_browser_session("s-1", kNow + kMinute));
    store->delete_browser_session("s-1");
    EXPECT_FALSE(store->find_browser_session("s-1", kNow));

    // "s-1" was deleted by hand, so "s-2" is the session left to show that this ends browser
    // sessions as well as token families.
    store->revoke_everything_of_user("u1", kNow);
    EXPECT_FALSE(store->find_browser_session("s-2", kNow));
    EXPECT_EQ(store->find_family("f-1")->revoked_at, kNow);
}

TEST_P(AccountStoreOnEngine, FailuresEventsAndDevicesAreCountedInTheirWindow) {
    add_user();
    add_user("u2", "grace@example.com");
    // Failures at 0, 10 and 20 seconds. A window opening at second 5 holds the last two, so the
    // count is 2 and the oldest is the one at 10.
    for (int s : {0, 10, 20}) store->record_sign_in_failure("account:ada", kNow + std::chrono::seconds(s));
    store->record_sign_in_failure("account:other", kNow);
    EXPECT_EQ(store->count_sign_in_failures("account:ada", kNow + std::chrono::seconds(5)), 2);
    EXPECT_EQ(store->oldest_sign_in_failure("account:ada", kNow + std::chrono::seconds(5)),
              kNow + std::chrono::seconds(10));
    EXPECT_EQ(store->latest_sign_in_failure("account:ada", kNow), kNow + std::chrono::seconds(20));
    EXPECT_FALSE(store->latest_sign_in_failure("account:nobody", kNow));
    store->clear_sign_in_failures("account:ada");
    EXPECT_EQ(store->count_sign_in_failures("account:ada", kNow), 0);
    EXPECT_EQ(store->count_sign_in_failures("account:other", kNow), 1);

    store->record_event("create:all", kNow);
    store->record_event("create:all", kNow + kMinute);
    // Of the events at 0 and 60 seconds only the later falls in a window that opens at second 1.
    EXPECT_EQ(store->count_events("create:all", kNow + std::chrono::seconds(1)), 1);

    store->remember_device("d-1", "u1", kNow, kNow + kMinute);
    store->remember_device("d-1", "u2", kNow, kNow + kMinute); // the browser changed hands
    EXPECT_EQ(store->known_device_user("d-1", kNow), "u2");
    EXPECT_FALSE(store->known_device_user("d-1", kNow + kMinute));
}

TEST_P(AccountStoreOnEngine, PurgeDropsOnlyWhatHasRunOut) {
    issue_family();
    store->create_browser_session("old", {"u1", kNow, kNow + kMinute});
    store->create_browser_session("new", {"u1", kNow, kNow + std::chrono::hours(48)});
    store->remember_device("d-1", "u1", kNow, kNow + kMinute);
    // Two hours on, the one-minute session, device and code have all expired, while the 48-hour
    // session and the 24-hour refresh token have not.
    store->purge_expired(kNow + std::chrono::hours(2));
    // Asked as of kNow, when the session was still valid, so its absence shows the row was purged
    // and not merely filtered out by time.
    EXPECT_FALSE(store->find_browser_session("old", kNow));
    EXPECT_TRUE(store->find_browser_session("new", kNow));
    EXPECT_FALSE(store->known_device_user("d-1", kNow));
    // The refresh token lives a day: its family stays.
    EXPECT_TRUE(store->find_family_of_refresh_token("r-1"));
    // A spent code is still known as spent (a late replay is reuse).
    EXPECT_EQ(store->redeem_code("code-1", kNow + std::chrono::hours(2), "f-9",
                                 [](const auto&) { return accept_with_refresh("x"); })
                      .outcome,
              RedeemOutcome::reused);
}

// Two instances, each with its own connections to one database, and a
// dozen requests presenting the same secret at the same moment.
constexpr int kRacers = 12;

// Runs `attempt` on kRacers threads, even ones through one store and odd ones through the other,
// and returns each result at its thread's index. Results travel as int so that one helper serves
// both outcome enums.
template <typename Attempt>
std::vector<int> race(const EngineDatabase& db, Attempt attempt) {
    // Six connections for the six threads of each instance, so that racers need not queue for the
    // pool and the contest reaches the database.
    auto one = db.account_store(kRacers / 2);
    auto two = db.account_store(kRacers / 2);
    // Holds every thread until all twelve have started; otherwise early ones could finish before
    // the last began.
    std::barrier start(kRacers);
    std::vector<int> outcomes(kRacers, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRacers; ++i)
        threads.emplace_back([&, i] {
            // `i` is captured by value because the loop goes on changing it. Each thread writes
            // only its own element of `outcomes`, so no lock is needed.
            AccountStore& store = i % 2 == 0 ? *one : *two;
            start.arrive_and_wait();
            outcomes[i] = attempt(store, i);
        });
    // The threads hold references to this function's locals, so all must finish before it returns.
    for (auto& t : threads) t.join();
    return outcomes;
}

TEST_P(AccountStoreOnEngine, ACodeRedeemedAtOnceThroughTwoInstancesHasOneWinner) {
    add_user();
    add_code();
    auto outcomes = race(db, [](AccountStore& store, int i) {
        // Each racer offers its own family and token names, so the winner's index leads to the
        // family that was created.
        return static_cast<int>(store.redeem_code("code-1", kNow, "f-" + std::to_string(i), [&](const auto&) {
                                         return accept_with_refresh("r-" + std::to_string(i));
                                     }).outcome);
    });
    int winner = -1;
    for (int i = 0; i < kRacers; ++i) {
        if (outcomes[i] == static_cast<int>(RedeemOutcome::redeemed)) {
            EXPECT_EQ(winner, -1) << "two redemptions won";
            winner = i;
        } else {
            EXPECT_EQ(outcomes[i], static_cast<int>(RedeemOutcome::reused));
        }
    }
    // Must stop the test here: the family name below is built from the winner's index.
    ASSERT_NE(winner, -1);
    // The replays revoked the winner's family.
    EXPECT_TRUE(store->find_family("f-" + std::to_string(winner))->revoked_at);
}

TEST_P(AccountStoreOnEngine, ARefreshTokenRotatedAtOnceThroughTwoInstancesHasOneWinner) {
    issue_family();
    auto outcomes = race(db, [](AccountStore& store, int i) {
        // Each racer names a different successor and gives no grace period, so a loser cannot pass
        // as a harmless repeat.
        return static_cast<int>(store.rotate_refresh_token("r-1", kNow, {"next-" + std::to_string(i), kNow + kMinute},
                                                           [](const TokenFamily&) { return true; })
                                        .outcome);
    });
    int rotated = 0;
    for (int o : outcomes) {
        // A loser that finds the token spent gets `reused` and ends the family; one arriving after
        // that may see `revoked` instead. Which of the two is a matter of timing, so both are
        // accepted.
        if (o == static_cast<int>(RotateOutcome::rotated))
            ++rotated;
        else
            EXPECT_TRUE(o == static_cast<int>(RotateOutcome::reused) || o == static_cast<int>(RotateOutcome::revoked))
                    << o;
    }
    EXPECT_EQ(rotated, 1);
    EXPECT_TRUE(store->find_family("f-1")->revoked_at);
}

// PostgreSQL alone, since SQLite runs inside the process and has no server to drop a connection.
TEST(PostgresAccountStore, ConnectionsTheServerDroppedAreReplacedWithoutAFailedRequest) {
    EngineDatabase db{Engine::postgresql};
    auto store = db.account_store(2);
    User user{"u1", "ada@example.com", "Ada", "", "", std::nullopt, "h", kNow};
    ASSERT_EQ(store->create_user(user), CreateUserOutcome::created);
    {
        // A restart or an idle timeout of the server, as the pool sees it.
        pqxx::connection admin(db.url());
        pqxx::nontransaction n(admin);
        // Ends every session on this test's database except the one running the query, which must
        // survive to finish it.
        n.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
               "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    }
    // More lookups than the pool's two connections, and each must succeed at the first try.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(store->find_user("u1"));
    EXPECT_EQ(store->create_user({"u2", "grace@example.com", "Grace", "", "", std::nullopt, "h", kNow}),
              CreateUserOutcome::created);
}

// Runs every AccountStoreOnEngine test once per engine; the lambda puts the engine's name in the
// test name in place of an index.
INSTANTIATE_TEST_SUITE_P(Engines, AccountStoreOnEngine, ::testing::Values(Engine::sqlite, Engine::postgresql),
                         [](const auto& info) { return penwold::testing::engine_name(info.param); });

} // namespace
