#include "vault/vault.h"

namespace penwold::vault {

namespace {

Error prefixed(std::string_view prefix, const KeychainOutcome& outcome)
{
    std::string message(prefix);
    message += outcome.message.empty() ? std::string("unknown keychain failure") : outcome.message;
    return Error(std::move(message));
}

// Every byte sequence that is well-formed UTF-8: no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    while (i < text.size()) {
        unsigned char lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        unsigned char second = byte(i + 1);
        if (second < low || second > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

} // namespace

ErrorOr<void> Vault::store_refresh_token(std::string_view instance, std::string_view token)
{
    TRY(keychain_.check_account(instance));
    if (auto probe = keychain_.probe(); probe.status == KeychainStatus::Unavailable)
        return prefixed(write_error_prefix, probe);
    auto outcome = keychain_.write(keychain_service, instance, token);
    if (outcome.status != KeychainStatus::Done)
        return prefixed(write_error_prefix, outcome);
    return {};
}

ErrorOr<std::optional<std::string>> Vault::read_refresh_token(std::string_view instance)
{
    TRY(keychain_.check_account(instance));
    if (keychain_.probe().status == KeychainStatus::Unavailable)
        return std::optional<std::string>();
    auto read = keychain_.read(keychain_service, instance);
    switch (read.outcome.status) {
    case KeychainStatus::Done:
        if (!is_valid_utf8(read.secret))
            return prefixed(read_error_prefix, { KeychainStatus::Failed, "the stored secret is not valid UTF-8 text" });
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

ErrorOr<void> Vault::clear_refresh_token(std::string_view instance)
{
    TRY(keychain_.check_account(instance));
    if (auto probe = keychain_.probe(); probe.status == KeychainStatus::Unavailable)
        return prefixed(clear_error_prefix, probe);
    auto outcome = keychain_.remove(keychain_service, instance);
    if (outcome.status != KeychainStatus::Done && outcome.status != KeychainStatus::Missing)
        return prefixed(clear_error_prefix, outcome);
    return {};
}

} // namespace penwold::vault
