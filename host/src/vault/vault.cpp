#include "vault/vault.h"

#include "base/utf8.h"

namespace penwold::vault {

namespace {

Error prefixed(std::string_view prefix, const KeychainOutcome& outcome) {
    std::string message(prefix);
    message += outcome.message.empty() ? std::string("unknown keychain failure") : outcome.message;
    return Error(std::move(message));
}

} // namespace

ErrorOr<void> Vault::store_refresh_token(std::string_view instance, std::string_view token) {
    TRY(keychain_.check_account(instance));
    if (auto probe = keychain_.probe(); probe.status == KeychainStatus::Unavailable)
        return prefixed(write_error_prefix, probe);
    auto outcome = keychain_.write(keychain_service, instance, token);
    if (outcome.status != KeychainStatus::Done) return prefixed(write_error_prefix, outcome);
    return {};
}

ErrorOr<std::optional<std::string>> Vault::read_refresh_token(std::string_view instance) {
    TRY(keychain_.check_account(instance));
    if (keychain_.probe().status == KeychainStatus::Unavailable) return std::optional<std::string>();
    auto read = keychain_.read(keychain_service, instance);
    switch (read.outcome.status) {
    case KeychainStatus::Done:
        if (!is_valid_utf8(read.secret))
            return prefixed(read_error_prefix, {KeychainStatus::Failed, "the stored secret is not valid UTF-8 text"});
        return std::optional<std::string>(std::move(read.secret));
    case KeychainStatus::Missing:
    case KeychainStatus::Refused:
    case KeychainStatus::Unavailable:
        return std::optional<std::string>();
    case KeychainStatus::Failed:
        break;
    }
    return prefixed(read_error_prefix, read.outcome);
}

ErrorOr<void> Vault::clear_refresh_token(std::string_view instance) {
    TRY(keychain_.check_account(instance));
    if (auto probe = keychain_.probe(); probe.status == KeychainStatus::Unavailable)
        return prefixed(clear_error_prefix, probe);
    auto outcome = keychain_.remove(keychain_service, instance);
    if (outcome.status != KeychainStatus::Done && outcome.status != KeychainStatus::Missing)
        return prefixed(clear_error_prefix, outcome);
    return {};
}

} // namespace penwold::vault
