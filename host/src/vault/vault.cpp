/*
 * Keeps two kinds of secret in the system keychain: refresh tokens, filed under the instance, and
 * AI provider keys, filed under provider and account. Both go through `store`, `read` and `clear`,
 * which check the account name, probe the keychain and only then touch the item. The three differ
 * in how they turn a keychain status into an answer: an unreachable keychain is an error when
 * storing or clearing, but counts as no secret when reading.
 */
#include "vault/vault.h"

#include "base/utf8.h"

namespace penwold::vault {

namespace {

// Puts the operation's prefix before the keychain's own words, with a fixed text when the keychain
// gave none, so the message never ends at the prefix.
Error prefixed(std::string_view prefix, const KeychainOutcome& outcome) {
    std::string message(prefix);
    message += outcome.message.empty() ? std::string("unknown keychain failure") : outcome.message;
    return Error(std::move(message));
}

// The keychain account of a provider key: the provider first, then the
// account id. Provider ids never hold a colon, so no two pairs share a name.
ErrorOr<std::string> provider_item(std::string_view account, std::string_view provider,
                                   const KeyProvider** found = nullptr) {
    // An empty id would otherwise give an item name that ends at the colon, the same for every
    // caller without an account.
    if (account.empty()) return Error("the account id is empty");
    for (const auto& entry : key_providers) {
        if (entry.id == provider) {
            // Points into `key_providers` itself, not at a copy, and is written only on a match;
            // after an error the caller's pointer is unchanged.
            if (found) *found = &entry;
            return std::string(provider) + ":" + std::string(account);
        }
    }
    // At most 40 bytes of the unknown name are quoted, which bounds the message however long the
    // input is.
    return Error("unknown AI provider \"" + std::string(provider.substr(0, 40)) + "\"");
}

} // namespace

ErrorOr<void> Vault::store(std::string_view service, std::string_view account, std::string_view label,
                           std::string_view secret) {
    TRY(keychain_.check_account(account));
    // Only Unavailable stops here. Any other probe status goes on to the write, whose own outcome
    // decides.
    if (auto probe = keychain_.probe(); probe.status == KeychainStatus::Unavailable)
        return prefixed(write_error_prefix, probe);
    auto outcome = keychain_.write(service, account, label, secret);
    if (outcome.status != KeychainStatus::Done) return prefixed(write_error_prefix, outcome);
    return {};
}

ErrorOr<std::optional<std::string>> Vault::read(std::string_view service, std::string_view account) {
    TRY(keychain_.check_account(account));
    if (keychain_.probe().status == KeychainStatus::Unavailable) return std::optional<std::string>();
    auto read = keychain_.read(service, account);
    switch (read.outcome.status) {
    case KeychainStatus::Done:
        if (!is_valid_utf8(read.secret))
            return prefixed(read_error_prefix, {KeychainStatus::Failed, "the stored secret is not valid UTF-8 text"});
        return std::optional<std::string>(std::move(read.secret));
    // A missing item, a refused access and a keychain lost since the probe all read as no secret,
    // so the caller cannot tell them apart.
    case KeychainStatus::Missing:
    case KeychainStatus::Refused:
    case KeychainStatus::Unavailable:
        return std::optional<std::string>();
    case KeychainStatus::Failed:
        break;
    }
    return prefixed(read_error_prefix, read.outcome);
}

ErrorOr<void> Vault::clear(std::string_view service, std::string_view account) {
    TRY(keychain_.check_account(account));
    if (auto probe = keychain_.probe(); probe.status == KeychainStatus::Unavailable)
        return prefixed(clear_error_prefix, probe);
    auto outcome = keychain_.remove(service, account);
    // Missing counts as success, because the item is gone either way; clearing twice gives no
    // error.
    if (outcome.status != KeychainStatus::Done && outcome.status != KeychainStatus::Missing)
        return prefixed(clear_error_prefix, outcome);
    return {};
}

ErrorOr<void> Vault::store_refresh_token(std::string_view instance, std::string_view token) {
    return store(keychain_service, instance, "Penwold (" + std::string(instance) + ")", token);
}

ErrorOr<std::optional<std::string>> Vault::read_refresh_token(std::string_view instance) {
    return read(keychain_service, instance);
}

ErrorOr<void> Vault::clear_refresh_token(std::string_view instance) {
    return clear(keychain_service, instance);
}

ErrorOr<void> Vault::store_provider_key(std::string_view account, std::string_view provider, std::string_view key) {
    const KeyProvider* entry = nullptr;
    // On an unknown provider or an empty account `TRY` returns here, so `entry` is never null
    // where the label reads it.
    auto item = TRY(provider_item(account, provider, &entry));
    // Named so that a writer looking through a keyring manager knows it.
    std::string label =
            "Penwold AI key: " + std::string(entry->display_name) + " (account " + std::string(account) + ")";
    return store(ai_key_service, item, label, key);
}

ErrorOr<std::optional<std::string>> Vault::read_provider_key(std::string_view account, std::string_view provider) {
    auto item = TRY(provider_item(account, provider));
    return read(ai_key_service, item);
}

ErrorOr<void> Vault::clear_provider_key(std::string_view account, std::string_view provider) {
    // Builds the same item name as storing did, so the three provider key methods must keep
    // sharing `provider_item`.
    auto item = TRY(provider_item(account, provider));
    return clear(ai_key_service, item);
}

} // namespace penwold::vault
