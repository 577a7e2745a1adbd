// The vault's rules over a keychain whose answers each case chooses.

#include "commands/registry.h"
#include "vault/vault.h"
#include "vault/vault_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace penwold::vault {
namespace {

using Status = KeychainStatus;

// A keychain that stores nothing: each method logs its call and returns the answer set in the
// matching field. Answers left at their defaults count as success. A write does not change what a
// later read returns, so a test sets read_answer itself.
class ScriptedKeychain final : public Keychain {
public:
    // When set, check_account fails with this text; when empty, every account passes.
    std::optional<std::string> refuse_account;
    KeychainOutcome probe_answer;
    KeychainOutcome write_answer;
    KeychainRead read_answer;
    KeychainOutcome remove_answer;
    // Calls in the order they came, the verb first, then the service and account where the method
    // takes them, as in "read <service> production". Tests use it to prove what was not asked as
    // well as what was.
    std::vector<std::string> calls;

    ErrorOr<void> check_account(std::string_view account) override {
        // Logged before the refusal, so a refused account still leaves its "check" entry.
        calls.push_back("check " + std::string(account));
        if (refuse_account) return Error(*refuse_account);
        return {};
    }
    KeychainOutcome probe() override {
        calls.push_back("probe");
        return probe_answer;
    }
    // Kept out of the call log, so that log entries hold just the service and account that
    // identify an item.
    std::string last_label;
    // The secret is the unnamed last parameter and is not recorded, so these tests can check where
    // a secret goes but not its value.
    KeychainOutcome write(std::string_view service, std::string_view account, std::string_view label,
                          std::string_view) override {
        last_label = std::string(label);
        calls.push_back("write " + std::string(service) + " " + std::string(account));
        return write_answer;
    }
    KeychainRead read(std::string_view service, std::string_view account) override {
        calls.push_back("read " + std::string(service) + " " + std::string(account));
        return read_answer;
    }
    KeychainOutcome remove(std::string_view service, std::string_view account) override {
        calls.push_back("remove " + std::string(service) + " " + std::string(account));
        return remove_answer;
    }
};

enum class Operation { Store, Read, Clear };

// What the page is told: the token, "null", or "error: " and the text.
std::string run(Vault& vault, Operation operation) {
    // Store and clear have no value to give back, so success is written as "null", the same text
    // their commands reply with.
    auto describe = [](const ErrorOr<void>& result) {
        return result.is_error() ? "error: " + result.error().message() : std::string("null");
    };
    switch (operation) {
    case Operation::Store:
        return describe(vault.store_refresh_token("production", "rt-1"));
    case Operation::Clear:
        return describe(vault.clear_refresh_token("production"));
    case Operation::Read: {
        auto token = vault.read_refresh_token("production");
        if (token.is_error()) return "error: " + token.error().message();
        // An empty but present token comes back as "", which stays distinct from "null".
        return token->has_value() ? **token : std::string("null");
    }
    }
    // Each Operation returns inside the switch, so this line just gives the function a value on
    // its last path.
    return {};
}

// The vault passes this text on after its own prefix when a store or clear fails, while a read
// turns the same outcome into "null".
const KeychainOutcome no_bus{Status::Unavailable, "there is no session bus to find the Secret Service on"};

// Reads are lenient: missing, refused and unavailable all become "null", and only a failure is an
// error. Stores and clears must not claim success they did not have, so a refusal is an error
// there too. A clear that finds nothing counts as done, since the item is gone either way.
TEST(VaultRules, WhatEachKeychainAnswerBecomes) {
    struct Case {
        std::string name;
        Operation operation;
        KeychainOutcome probe;
        KeychainRead answer; // the outcome of the one operation; the secret for reads
        std::string expected;
        // Whether a third call, on the item itself, must follow the account check and the probe.
        // It is false where the probe already reports the service unavailable.
        bool touches_item;
    };
    // Success with an empty secret. In the row "read without Secret Service" this would read back
    // as "", so the expected "null" shows that the answer came from the probe and not from the
    // item.
    const KeychainRead done{{}, ""};
    const Case cases[] = {
            {"read found", Operation::Read, {}, {{}, "rt-1"}, "rt-1", true},
            {"read missing", Operation::Read, {}, {{Status::Missing, {}}, {}}, "null", true},
            {"read locked or denied",
             Operation::Read,
             {},
             {{Status::Refused, "Cannot get secret of a locked object"}, {}},
             "null",
             true},
            {"read, service gone since the probe",
             Operation::Read,
             {},
             {{Status::Unavailable, "gone"}, {}},
             "null",
             true},
            {"read failure",
             Operation::Read,
             {},
             {{Status::Failed, "boom"}, {}},
             "error: could not read the keychain: boom",
             true},
            {"read without Secret Service", Operation::Read, no_bus, done, "null", false},
            {"store", Operation::Store, {}, done, "null", true},
            {"store refused",
             Operation::Store,
             {},
             {{Status::Refused, "locked"}, {}},
             "error: could not write to the keychain: locked",
             true},
            {"store failure",
             Operation::Store,
             {},
             {{Status::Failed, "boom"}, {}},
             "error: could not write to the keychain: boom",
             true},
            {"store without Secret Service", Operation::Store, no_bus, done,
             "error: could not write to the keychain: there is no session bus to find the Secret Service on", false},
            {"clear", Operation::Clear, {}, done, "null", true},
            {"clear missing", Operation::Clear, {}, {{Status::Missing, {}}, {}}, "null", true},
            {"clear refused",
             Operation::Clear,
             {},
             {{Status::Refused, "denied"}, {}},
             "error: could not clear the keychain: denied",
             true},
            {"clear failure",
             Operation::Clear,
             {},
             {{Status::Failed, "boom"}, {}},
             "error: could not clear the keychain: boom",
             true},
            {"clear without Secret Service", Operation::Clear, no_bus, done,
             "error: could not clear the keychain: there is no session bus to find the Secret Service on", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so the call log starts empty and the indexes below count from
        // the first call.
        ScriptedKeychain keychain;
        keychain.probe_answer = c.probe;
        // The same outcome is given to all three operations; the case runs just one of them, so
        // the other two go unused.
        keychain.write_answer = c.answer.outcome;
        keychain.read_answer = c.answer;
        keychain.remove_answer = c.answer.outcome;
        Vault vault(keychain);

        EXPECT_EQ(run(vault, c.operation), c.expected);
        // Stops the test before the two lines below index into a log that is too short.
        ASSERT_GE(keychain.calls.size(), 2u);
        EXPECT_EQ(keychain.calls[0], "check production");
        EXPECT_EQ(keychain.calls[1], "probe");
        EXPECT_EQ(keychain.calls.size(), c.touches_item ? 3u : 2u);
        // The search text starts with a space and leaves out the verb, so one check fits "write",
        // "read" and "remove" alike while still pinning the service and the account.
        if (c.touches_item)
            EXPECT_NE(keychain.calls[2].find(" com.halvorine.penwold.desktop production"), std::string::npos)
                    << keychain.calls[2];
    }
}

// The refusal reaches the caller word for word, without "could not read the keychain: " or its
// counterparts in front, because the keychain was not yet in use.
TEST(VaultRules, AnAccountTheKeychainRefusesFailsBeforeAnyAccessWithoutPrefix) {
    for (auto operation : {Operation::Store, Operation::Read, Operation::Clear}) {
        ScriptedKeychain keychain;
        keychain.refuse_account = "the account name contains a NUL character";
        Vault vault(keychain);
        EXPECT_EQ(run(vault, operation), "error: the account name contains a NUL character");
        // The check is the whole log: not even the probe may run for a refused account.
        EXPECT_EQ(keychain.calls, std::vector<std::string>{"check production"});
    }
}

TEST(VaultRules, AStoredSecretMustBeUtf8Text) {
    struct Case {
        std::string name;
        std::string secret;
        bool valid;
    };
    // The valid rows include the highest code point, and the row just past U+10FFFF must fail, so
    // the limit is tested from both sides. The empty secret is valid and must come back as ""
    // rather than as "null" or an error.
    const Case cases[] = {
            {"ASCII", "eyJhbGciOi.abc-_", true},
            {"empty", "", true},
            {"two, three and four bytes", "jeton-\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\x8B", true},
            {"highest code point", "\xF4\x8F\xBF\xBF", true},
            {"stray continuation byte", "abc\x80", false},
            {"Latin-1 byte", "caf\xE9", false},
            {"overlong NUL", "\xC0\x80", false},
            {"overlong slash", "\xC0\xAF", false},
            {"overlong three bytes", "\xE0\x80\xAF", false},
            {"surrogate", "\xED\xA0\x80", false},
            {"past U+10FFFF", "\xF4\x90\x80\x80", false},
            {"cut short", "\xE2\x82", false},
            {"bad continuation", "\xE2\x28\xA1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedKeychain keychain;
        // The keychain itself reports success in every row, so an error can come only from the
        // vault's own look at the bytes.
        keychain.read_answer = {{}, c.secret};
        Vault vault(keychain);
        EXPECT_EQ(run(vault, Operation::Read),
                  c.valid ? c.secret : "error: could not read the keychain: the stored secret is not valid UTF-8 text");
    }
}

TEST(VaultCommands, RepliesAsThePageExpects) {
    ScriptedKeychain keychain;
    Vault vault(keychain);
    commands::Registry registry;
    ASSERT_FALSE(register_vault_commands(registry, vault).is_error());

    // Takes a command through the steps of a real call: find it by name, decode the arguments into
    // a callable, run that, and print the result as JSON. Each step fails with a text of its own,
    // so a test can tell arguments that were "rejected" from an "error" in the vault.
    auto invoke = [&](std::string_view name, commands::Json arguments) -> std::string {
        auto entry = registry.find(name);
        if (!entry) return "unknown";
        // The vault commands are expected to be registered as synchronous; any other kind would
        // fail every comparison below.
        if (entry->kind != commands::Kind::Sync) return "not on the main thread";
        auto bound = entry->decode(arguments, commands::Context{});
        if (bound.is_error()) return "rejected: " + bound.error().message();
        // Decoding only binds the arguments. The keychain is reached here, when the bound callable
        // runs.
        auto result = (*bound)();
        if (result.is_error()) return "error: " + result.error().message();
        // JSON puts quotes around a string and none around null, so a token spelled "null" could
        // not be mistaken for a missing one.
        return result->json().dump();
    };

    keychain.read_answer = {{}, "t\xC3\xB6ken"};
    EXPECT_EQ(invoke("read_refresh_token", {{"instance", "production"}}), "\"t\xC3\xB6ken\"");
    keychain.read_answer = {{Status::Missing, {}}, {}};
    EXPECT_EQ(invoke("read_refresh_token", {{"instance", "staging"}}), "null");
    // write_answer is still at its default here, so the store succeeds.
    EXPECT_EQ(invoke("store_refresh_token", {{"instance", "staging"}, {"token", "rt"}}), "null");
    // A Missing answer to the removal must still reach the page as plain success.
    keychain.remove_answer = {Status::Missing, {}};
    EXPECT_EQ(invoke("clear_refresh_token", {{"instance", "staging"}}), "null");
    keychain.write_answer = {Status::Failed, "boom"};
    EXPECT_EQ(invoke("store_refresh_token", {{"instance", "staging"}, {"token", "rt"}}),
              "error: could not write to the keychain: boom");
    // The token is left out, so decoding must fail. write_answer is still set to fail, so if the
    // store ran anyway the reply would start with "error: " instead. Only the prefix is compared,
    // which leaves the decoder's wording free.
    EXPECT_EQ(invoke("store_refresh_token", {{"instance", "staging"}}).rfind("rejected: ", 0), 0u);
}

TEST(VaultProviderKeys, OneItemPerAccountAndProviderApartFromTheRefreshToken) {
    ScriptedKeychain keychain;
    Vault vault(keychain);
    ASSERT_FALSE(vault.store_provider_key("acct-7", "gemini", "AIza-secret").is_error());
    // The item's account is the provider, a colon and the account id, here "gemini:acct-7". The
    // service name ends in ".ai-key", so a provider key cannot land on a refresh token even if the
    // account texts were equal.
    EXPECT_EQ(keychain.calls.back(), "write com.halvorine.penwold.desktop.ai-key gemini:acct-7");
    EXPECT_EQ(keychain.last_label, "Penwold AI key: Google Gemini (account acct-7)");
    // The key itself is in no name a keyring manager shows.
    EXPECT_EQ(keychain.last_label.find("AIza"), std::string::npos);

    // Set by hand, because the store above left nothing behind in the scripted keychain.
    keychain.read_answer = {{}, "AIza-secret"};
    auto read = vault.read_provider_key("acct-7", "gemini");
    ASSERT_FALSE(read.is_error());
    EXPECT_EQ(read->value_or("null"), "AIza-secret");
    EXPECT_EQ(keychain.calls.back(), "read com.halvorine.penwold.desktop.ai-key gemini:acct-7");

    // Another provider and account, to show that removal builds its item name by the same rule as
    // writing and reading.
    ASSERT_FALSE(vault.clear_provider_key("acct-8", "tavily").is_error());
    EXPECT_EQ(keychain.calls.back(), "remove com.halvorine.penwold.desktop.ai-key tavily:acct-8");

    // A locked keyring reads as no key, the same leniency as for the refresh token.
    keychain.read_answer = {{Status::Refused, "locked"}, {}};
    read = vault.read_provider_key("acct-7", "openai");
    ASSERT_FALSE(read.is_error());
    EXPECT_FALSE(read->has_value());
}

// Because the colon joins provider and account, a provider with a colon could reach a different
// pair's item: "openai:x" with "acct" and "openai" with "x:acct" would both give "openai:x:acct".
// Accepting only known provider names, matched with their case, rules that out.
TEST(VaultProviderKeys, RefusesWhatCouldNameAnotherItemBeforeAnyAccess) {
    struct Case {
        std::string name;
        std::string account;
        std::string provider;
        std::string expected;
    };
    const Case cases[] = {
            {"unknown provider", "acct", "mistral", "unknown AI provider \"mistral\""},
            {"provider with a colon", "acct", "openai:x", "unknown AI provider \"openai:x\""},
            {"provider in capitals", "acct", "OpenAI", "unknown AI provider \"OpenAI\""},
            {"research provider none", "acct", "none", "unknown AI provider \"none\""},
            {"empty account", "", "openai", "the account id is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedKeychain keychain;
        Vault vault(keychain);
        // All three operations run before anything is checked, since each must refuse the same
        // input with the same text.
        auto stored = vault.store_provider_key(c.account, c.provider, "k");
        auto read = vault.read_provider_key(c.account, c.provider);
        auto cleared = vault.clear_provider_key(c.account, c.provider);
        // Asserted first, because the lines below read error() on all three results.
        ASSERT_TRUE(stored.is_error() && read.is_error() && cleared.is_error());
        EXPECT_EQ(stored.error().message(), c.expected);
        EXPECT_EQ(read.error().message(), c.expected);
        EXPECT_EQ(cleared.error().message(), c.expected);
        // Stricter than for a refused refresh-token account: here not even check_account is
        // called, so the vault must judge the names itself.
        EXPECT_TRUE(keychain.calls.empty());
    }
}

TEST(VaultCommands, ProviderKeyCommandsReplyAsThePageExpects) {
    ScriptedKeychain keychain;
    Vault vault(keychain);
    commands::Registry registry;
    ASSERT_FALSE(register_vault_commands(registry, vault).is_error());
    // The same steps as in the refresh-token test, but without looking at the command's kind.
    auto invoke = [&](std::string_view name, commands::Json arguments) -> std::string {
        auto entry = registry.find(name);
        if (!entry) return "unknown";
        auto bound = entry->decode(arguments, commands::Context{});
        if (bound.is_error()) return "rejected: " + bound.error().message();
        auto result = (*bound)();
        if (result.is_error()) return "error: " + result.error().message();
        return result->json().dump();
    };
    EXPECT_EQ(invoke("store_ai_key", {{"account", "a1"}, {"provider", "openai"}, {"key", " sk-1 "}}), "null");
    keychain.read_answer = {{}, " sk-1 "};
    // The spaces around the key must survive into the JSON reply.
    EXPECT_EQ(invoke("read_ai_key", {{"account", "a1"}, {"provider", "openai"}}), "\" sk-1 \"");
    keychain.read_answer = {{Status::Missing, {}}, {}};
    EXPECT_EQ(invoke("read_ai_key", {{"account", "a1"}, {"provider", "xai"}}), "null");
    // remove_answer is still at its default, so this is the reply to a removal that succeeded.
    EXPECT_EQ(invoke("clear_ai_key", {{"account", "a1"}, {"provider", "xai"}}), "null");
    keychain.write_answer = {Status::Failed, "boom"};
    // The key has a recognisable value, and the full comparison below leaves no room for it in the
    // error text that goes back to the page.
    auto failed = invoke("store_ai_key", {{"account", "a1"}, {"provider", "openai"}, {"key", "sk-secret-9"}});
    EXPECT_EQ(failed, "error: could not write to the keychain: boom");
    // Without "key" the arguments cannot be decoded. The write is still set to fail, so "rejected:
    // " rather than "error: " shows that the vault was not reached.
    EXPECT_EQ(invoke("store_ai_key", {{"account", "a1"}, {"provider", "openai"}}).rfind("rejected: ", 0), 0u);
}

} // namespace
} // namespace penwold::vault
