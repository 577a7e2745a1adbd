// The vault on a real GNOME Keyring. Run through run-with-keyring.sh, which
// gives the test a private session bus and an unlocked keyring of its own.

#include "platform/linux/keychain_libsecret.hpp"
#include "vault/vault.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace penwold::vault {
namespace {

using platform::linux_gtk::LibsecretKeychain;

class VaultOnKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PENWOLD_KEYRING_SESSION")) GTEST_SKIP() << "needs run-with-keyring.sh";
        ASSERT_EQ(keychain.probe().status, KeychainStatus::Done) << keychain.probe().message;
        // Each test starts from an empty keyring for its instances.
        for (const auto* instance : {"production", "staging", "fresh"})
            ASSERT_FALSE(vault.clear_refresh_token(instance).is_error());
    }

    std::string read(std::string_view instance) {
        auto token = vault.read_refresh_token(instance);
        if (token.is_error()) return "error: " + token.error().message();
        return token->has_value() ? **token : std::string("null");
    }

    LibsecretKeychain keychain;
    Vault vault{keychain};
};

TEST_F(VaultOnKeyring, NeverStoredReadsNullAndClearsWithoutComplaint) {
    EXPECT_EQ(read("fresh"), "null");
    EXPECT_FALSE(vault.clear_refresh_token("fresh").is_error());
    EXPECT_FALSE(vault.clear_refresh_token("fresh").is_error());
}

TEST_F(VaultOnKeyring, StoringAgainKeepsOnlyTheLatestToken) {
    ASSERT_FALSE(vault.store_refresh_token("production", "first-token").is_error());
    ASSERT_FALSE(vault.store_refresh_token("production", "second-token").is_error());
    EXPECT_EQ(read("production"), "second-token");
    ASSERT_FALSE(vault.clear_refresh_token("production").is_error());
    // No older copy survives under the same name.
    EXPECT_EQ(read("production"), "null");
}

TEST_F(VaultOnKeyring, EnvironmentsKeepSeparateTokens) {
    ASSERT_FALSE(vault.store_refresh_token("production", "prod-token").is_error());
    ASSERT_FALSE(vault.store_refresh_token("staging", "staging-token").is_error());
    EXPECT_EQ(read("production"), "prod-token");
    EXPECT_EQ(read("staging"), "staging-token");

    ASSERT_FALSE(vault.clear_refresh_token("staging").is_error());
    EXPECT_EQ(read("staging"), "null");
    EXPECT_EQ(read("production"), "prod-token");
}

TEST_F(VaultOnKeyring, TokensReadBackByteForByte) {
    const std::string tokens[] = {
            "r\xC3\xA9"
            "fresh-\xE2\x82\xAC-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x96\x8B",
            "  spaces at both ends\t",
            std::string(4096, 'x'),
    };
    for (const auto& token : tokens) {
        ASSERT_FALSE(vault.store_refresh_token("production", token).is_error());
        EXPECT_EQ(read("production"), token);
    }
}

TEST_F(VaultOnKeyring, ASecretThatIsNotUtf8GivesTheReadError) {
    ASSERT_EQ(keychain.write(keychain_service, "production", "caf\xE9").status, KeychainStatus::Done);
    EXPECT_EQ(read("production"), "error: could not read the keychain: the stored secret is not valid UTF-8 text");
}

TEST_F(VaultOnKeyring, AnAccountWithANulNeverReachesAnotherItem) {
    ASSERT_FALSE(vault.store_refresh_token("production", "kept").is_error());
    auto stored = vault.store_refresh_token(std::string_view("production\0other", 16), "intruder");
    ASSERT_TRUE(stored.is_error());
    EXPECT_EQ(stored.error().message(), "the account name contains a NUL character");
    EXPECT_EQ(read(std::string_view("production\0other", 16)), "error: the account name contains a NUL character");
    EXPECT_EQ(read("production"), "kept");
}

// Other Secret Service tools find the item by the same two attributes.
TEST_F(VaultOnKeyring, TheItemIsNamedByServiceAndAccount) {
    ASSERT_FALSE(vault.store_refresh_token("staging", "seen-from-outside").is_error());
    std::unique_ptr<FILE, int (*)(FILE*)> lookup(
            ::popen("secret-tool lookup service com.halvorine.penwold.desktop account staging", "r"), ::pclose);
    ASSERT_TRUE(lookup);
    std::string output;
    std::array<char, 256> chunk{};
    while (auto read = std::fread(chunk.data(), 1, chunk.size(), lookup.get())) output.append(chunk.data(), read);
    EXPECT_EQ(output, "seen-from-outside");
}

} // namespace
} // namespace penwold::vault
