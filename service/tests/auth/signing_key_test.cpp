/*
 * Covers the signing key's file and the tokens signed with a key. load_or_create both writes and
 * reads, so the first call on a path makes the key and later calls must return that same key or
 * refuse the file. The token checks use a key held in memory and a time passed in, so they need
 * neither a file nor a server.
 */
#include "auth/jwt.hpp"
#include "auth/signing_key.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace penwold::auth::testing {
namespace {

TEST(SigningKey, CreatedOwnerOnlyAndReusedAcrossStarts) {
    TempFolder folder;
    // The "keys" folder does not exist yet, so load_or_create has to make it.
    auto path = (folder.path() / "keys" / "signing.key").string();
    ::umask(022);
    auto first = SigningKey::load_or_create(path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Under this umask a file created with mode 0666 would come out as 0644, so 0600 shows that
    // the mode was chosen. The mask drops the bits for the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() / "keys"), {}), 1);

    auto second = SigningKey::load_or_create(path);
    EXPECT_EQ(second.key_id(), first.key_id());
    // A signature made before the reload verifies after it, so tokens outlive a restart.
    EXPECT_TRUE(second.verify("hello", first.sign("hello")));
    EXPECT_FALSE(second.verify("hellO", first.sign("hello")));
}

TEST(SigningKey, RefusesKeysOthersCanReadAndDamagedFiles) {
    TempFolder folder;
    auto path = (folder.path() / "signing.key").string();
    SigningKey::load_or_create(path);

    ::chmod(path.c_str(), 0644);
    // Caught by hand rather than with EXPECT_THROW, because the kind and the message matter: the
    // text has to tell the administrator how to mend the file.
    try {
        SigningKey::load_or_create(path);
        ADD_FAILURE() << "a key others can read was loaded";
    } catch (const base::Error& widened) {
        EXPECT_EQ(widened.kind(), base::ErrorKind::unavailable);
        EXPECT_NE(std::string(widened.what()).find("chmod 600"), std::string::npos);
    }

    // One content has the right first line and a short seed, the other a wrong first line. The
    // mode is set back to 0600 each time, so the content is what gets refused.
    for (std::string content : {std::string("penwold-ed25519-seed-v1\nshort\n"), std::string("something else\n")}) {
        std::ofstream(path, std::ios::trunc) << content;
        ::chmod(path.c_str(), 0600);
        EXPECT_THROW(SigningKey::load_or_create(path), base::Error);
    }
    // A server does not start on a key it refuses.
    auto config = test_config();
    // The path still holds the last damaged content.
    config.signing_key_file = path;
    auto pool = std::make_shared<store::Pool>((folder.path() / "db").string(), 1);
    EXPECT_THROW(AuthServer(config, std::make_shared<SqliteAccountStore>(pool)), std::runtime_error);
}

TEST(Jwt, RefusesOtherAlgorithmsAndKeys) {
    auto key = SigningKey::generate();
    // Token times are whole seconds, so the fraction is dropped before anything is compared.
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    AccessClaims claims{"http://127.0.0.1:5290",    "user-1", kDesktop, "family-1", "openid", "jti", now,
                        now + std::chrono::hours(1)};
    auto token = sign_access_token(key, claims);
    ASSERT_TRUE(verify_access_token(key, token, claims.issuer, now).claims);

    // Begins at the first dot. For "h.c.s" this is ".c.s"; the unsigned token keeps ".c." with an
    // empty signature, and the HS256 one keeps all of it under a new header. Both name the real
    // key's id, so the algorithm is what is wrong.
    auto body = token.substr(token.find('.'));
    auto unsigned_token = base::base64url_encode(R"({"alg":"none","typ":"JWT","kid":")" + key.key_id() + "\"}") +
                          body.substr(0, body.rfind('.') + 1);
    auto hs256 = base::base64url_encode(R"({"alg":"HS256","typ":"JWT","kid":")" + key.key_id() + "\"}") + body;
    // The exact problem is compared, so a token refused for the wrong reason fails too. The last
    // row adds "=", which the unpadded base64url of a JWT does not allow.
    struct Case {
        const char* name;
        std::string token;
        TokenProblem problem;
    } cases[] = {
            {"alg none", unsigned_token, TokenProblem::bad_signature},
            {"alg HS256", hs256, TokenProblem::bad_signature},
            {"another key", sign_access_token(SigningKey::generate(), claims), TokenProblem::bad_signature},
            {"issued in the future",
             sign_access_token(key,
                               [&] {
                                   // Changes a copy and signs it properly, so the time alone can
                                   // be at fault; five minutes ahead is beyond the leeway.
                                   auto c = claims;
                                   c.issued_at = now + std::chrono::minutes(5);
                                   return c;
                               }()),
             TokenProblem::not_yet_valid},
            {"expired",
             sign_access_token(key,
                               [&] {
                                   auto c = claims;
                                   // A token that expires at this very second counts as expired.
                                   c.expires_at = now;
                                   return c;
                               }()),
             TokenProblem::expired},
            {"padding", token + "=", TokenProblem::malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = verify_access_token(key, c.token, claims.issuer, now);
        EXPECT_FALSE(v.claims);
        EXPECT_EQ(v.problem, c.problem);
    }
}

} // namespace
} // namespace penwold::auth::testing
