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

// Every test here works on the same real keyring, so what one test stores would be seen by the
// next. SetUp clears the refresh tokens of the three instances the tests use. Provider keys are
// not covered by it.
class VaultOnKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed ASSERT inside SetUp also keeps the test body from running, so nothing
        // touches a keyring outside the prepared session.
        if (!std::getenv("PENWOLD_KEYRING_SESSION")) GTEST_SKIP() << "needs run-with-keyring.sh";
        ASSERT_EQ(keychain.probe().status, KeychainStatus::Done) << keychain.probe().message;
        // Each test starts from an empty keyring for its instances.
        for (const auto* instance : {"production", "staging", "fresh"})
            ASSERT_FALSE(vault.clear_refresh_token(instance).is_error());
    }

    // Folds the three possible results into one string to compare: the error text, the token, or
    // "null" when nothing is stored. The first star opens the ErrorOr, the second the optional.
    std::string read(std::string_view instance) {
        auto token = vault.read_refresh_token(instance);
        if (token.is_error()) return "error: " + token.error().message();
        return token->has_value() ? **token : std::string("null");
    }

    // Declared before the vault, which keeps using it: members are built in this order and
    // destroyed in reverse.
    LibsecretKeychain keychain;
    Vault vault{keychain};
};

TEST_F(VaultOnKeyring, NeverStoredReadsNullAndClearsWithoutComplaint) {
    EXPECT_EQ(read("fresh"), "null");
    EXPECT_FALSE(vault.clear_refresh_token("fresh").is_error());
    // SetUp has already cleared this instance, so both calls find nothing to remove and must still
    // succeed.
    EXPECT_FALSE(vault.clear_refresh_token("fresh").is_error());
}

TEST_F(VaultOnKeyring, StoringAgainKeepsOnlyTheLatestToken) {
    ASSERT_FALSE(vault.store_refresh_token("production", "first-token").is_error());
    ASSERT_FALSE(vault.store_refresh_token("production", "second-token").is_error());
    EXPECT_EQ(read("production"), "second-token");
    // One clear has to be enough. Had the second store added an item beside the first, a leftover
    // could still be read afterwards.
    ASSERT_FALSE(vault.clear_refresh_token("production").is_error());
    // No older copy survives under the same name.
    EXPECT_EQ(read("production"), "null");
}

TEST_F(VaultOnKeyring, EnvironmentsKeepSeparateTokens) {
    ASSERT_FALSE(vault.store_refresh_token("production", "prod-token").is_error());
    ASSERT_FALSE(vault.store_refresh_token("staging", "staging-token").is_error());
    EXPECT_EQ(read("production"), "prod-token");
    EXPECT_EQ(read("staging"), "staging-token");

    // Both items share one service name and differ by account, so a removal that matched the
    // service alone would take the production token too.
    ASSERT_FALSE(vault.clear_refresh_token("staging").is_error());
    EXPECT_EQ(read("staging"), "null");
    EXPECT_EQ(read("production"), "prod-token");
}

TEST_F(VaultOnKeyring, TokensReadBackByteForByte) {
    // The first literal is split because a hex escape takes every hex digit that follows: written
    // in one piece, the "f" of "fresh" would join the escape before it.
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
    // Written through the keychain directly, under the service and account the vault reads. The
    // text ends in the byte 0xE9, which UTF-8 allows only with continuation bytes after it, so the
    // read has to fail.
    ASSERT_EQ(keychain.write(keychain_service, "production", "Penwold (production)", "caf\xE9").status,
              KeychainStatus::Done);
    EXPECT_EQ(read("production"), "error: could not read the keychain: the stored secret is not valid UTF-8 text");
}

TEST_F(VaultOnKeyring, AnAccountWithANulNeverReachesAnotherItem) {
    ASSERT_FALSE(vault.store_refresh_token("production", "kept").is_error());
    // The length is given because a plain C string would end at the NUL: 10 characters, the NUL
    // and 5 more make 16. Cut at the NUL, the name would be "production" and the store would
    // overwrite "kept".
    auto stored = vault.store_refresh_token(std::string_view("production\0other", 16), "intruder");
    ASSERT_TRUE(stored.is_error());
    EXPECT_EQ(stored.error().message(), "the account name contains a NUL character");
    EXPECT_EQ(read(std::string_view("production\0other", 16)), "error: the account name contains a NUL character");
    EXPECT_EQ(read("production"), "kept");
}

// Returns what the command prints. The exit status is dropped when pclose runs as the deleter, so
// callers judge by the text alone.
std::string run_tool(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return "popen failed";
    std::string output;
    std::array<char, 256> chunk{};
    while (auto read = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) output.append(chunk.data(), read);
    return output;
}

TEST_F(VaultOnKeyring, ProviderKeysBelongToOneAccountAndLeaveTheTokenAlone) {
    // SetUp leaves provider keys alone, so all four pairs of account and provider are emptied here
    // first.
    for (const auto* account : {"acct-a", "acct-b"})
        for (const auto* provider : {"openai", "gemini"})
            ASSERT_FALSE(vault.clear_provider_key(account, provider).is_error());
    auto key = [&](std::string_view account, std::string_view provider) {
        auto read = vault.read_provider_key(account, provider);
        if (read.is_error()) return "error: " + read.error().message();
        return read->has_value() ? **read : std::string("null");
    };
    ASSERT_FALSE(vault.store_refresh_token("production", "rt").is_error());
    ASSERT_FALSE(vault.store_provider_key("acct-a", "openai", "sk-a").is_error());
    // Replaces "sk-a" and carries a space at each end, so the read below checks both that the
    // newer key wins and that nothing is trimmed.
    ASSERT_FALSE(vault.store_provider_key("acct-a", "openai", " sk-a2 ").is_error());
    ASSERT_FALSE(vault.store_provider_key("acct-b", "gemini", "AIza-b").is_error());

    EXPECT_EQ(key("acct-a", "openai"), " sk-a2 ");
    // Each of these two pairs shares its account with one stored key and its provider with the
    // other. Matching on just one of the two would return a key here.
    EXPECT_EQ(key("acct-b", "openai"), "null");
    EXPECT_EQ(key("acct-a", "gemini"), "null");
    EXPECT_EQ(key("acct-b", "gemini"), "AIza-b");
    EXPECT_EQ(read("production"), "rt");

    // A keyring manager names the item after the provider and the account.
    auto listed = run_tool("secret-tool search --all service com.halvorine.penwold.desktop.ai-key 2>&1");
    // The label uses display names, "OpenAI" for openai and "Google Gemini" for gemini. The tool
    // prints other lines as well, hence a search rather than a full comparison.
    EXPECT_NE(listed.find("label = Penwold AI key: OpenAI (account acct-a)"), std::string::npos) << listed;
    EXPECT_NE(listed.find("label = Penwold AI key: Google Gemini (account acct-b)"), std::string::npos) << listed;

    ASSERT_FALSE(vault.clear_provider_key("acct-a", "openai").is_error());
    EXPECT_EQ(key("acct-a", "openai"), "null");
    EXPECT_EQ(key("acct-b", "gemini"), "AIza-b");
    EXPECT_EQ(read("production"), "rt");
    // Removes the last provider key by hand, since no later SetUp would.
    ASSERT_FALSE(vault.clear_provider_key("acct-b", "gemini").is_error());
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
    // Compared in full, so even a trailing newline in the tool's output would fail the test.
    EXPECT_EQ(output, "seen-from-outside");
}

} // namespace
} // namespace penwold::vault
